/**
 * @file proptree_print.h
 * @brief PropTyped_Print: a readable, indented picture of a value, record,
 *        list or array, written to a C stream.
 *
 * The picture is the C++ layer's `proptree::dump`, character for character,
 * so that a program written in C and one written with proptree.hpp log the
 * same text; see PropTyped_Print for what it looks like.
 *
 * Everything in this header is `static` and inline: it adds no exported
 * function to the library and needs nothing but proptree.h and the C
 * library. It is valid C89, C99, C11 and C++.
 */

#ifndef PROPTREE_PRINT_H
#define PROPTREE_PRINT_H

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "proptree.h"

/* C89 has no inline keyword; the compilers that build this library know a
 * spelling of their own. Without one the helpers are plain static functions. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#  define PROPTREE_PRINT_INLINE_ static inline
#elif defined(__GNUC__) || defined(_MSC_VER)
#  define PROPTREE_PRINT_INLINE_ static __inline
#else
#  define PROPTREE_PRINT_INLINE_ static
#endif

/* Compiled as C++ with exceptions, the printer gives back its memory and
 * closes what it opened when an export throws (std::bad_alloc), then lets
 * the exception go on. */
#if defined(__cplusplus) && (defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND))
#  define PROPTREE_PRINT_EXCEPTIONS_ 1
#else
#  define PROPTREE_PRINT_EXCEPTIONS_ 0
#endif

/* No warning for a null pointer written as 0 where C++ has nullptr. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#  define PROPTREE_PRINT_NULL_ nullptr
#else
#  define PROPTREE_PRINT_NULL_ NULL
#endif

PROPTREE_STATIC_ASSERT(sizeof(double) == 8, print_double_size);

/* ---- Internal steps (not part of the interface) ------------------------ */

/* Past this depth the indentation stays and the line names its depth, so
 * that the picture grows linearly with the number of objects however deep. */
#define PROPTREE_PRINT_INDENT_LEVELS_ 16

enum {
    PROPTREE_PRINT_VALUE_ = 0,
    PROPTREE_PRINT_RECORD_ = 1,
    PROPTREE_PRINT_LIST_ = 2,
    PROPTREE_PRINT_ARRAY_ = 3
};

enum {
    PROPTREE_PRINT_NO_LABEL_ = 0,
    PROPTREE_PRINT_KEY_ = 1,
    PROPTREE_PRINT_POSITION_ = 2
};

/* One line of the picture still to be written. */
typedef struct proptree_detail_print_item {
    PropHandle h;
    uint64_t depth;
    uint64_t n; /* the key or the position the line is labelled with */
    int what;
    int label;
} proptree_detail_print_item;

/* An object met on the walk and the line (from 1) it was drawn on; `open`
 * while the walk is inside it. */
typedef struct proptree_detail_print_seen {
    PropHandle h;
    uint64_t line;
    uint64_t open;
} proptree_detail_print_seen;

typedef struct proptree_detail_print_state {
    FILE *out;
    size_t failed; /* a write to `out` failed */
    proptree_detail_print_item *work;
    size_t work_size, work_capacity;
    proptree_detail_print_seen *seen; /* open addressing; null h is a free slot */
    size_t seen_count, seen_capacity;
    PropHandle *path; /* the objects open above the line, one per depth */
    size_t path_size, path_capacity;
    PropHandle enumerating; /* the record whose keys are being read, if any */
    uint64_t enum_index;
} proptree_detail_print_state;

PROPTREE_PRINT_INLINE_ void proptree_detail_print_put(proptree_detail_print_state *p, const char *s, size_t n)
{
    if (!p->failed && n != 0 && fwrite(s, 1, n, p->out) != n)
        p->failed = 1;
}

PROPTREE_PRINT_INLINE_ void proptree_detail_print_str(proptree_detail_print_state *p, const char *s)
{
    proptree_detail_print_put(p, s, strlen(s));
}

PROPTREE_PRINT_INLINE_ void proptree_detail_print_char(proptree_detail_print_state *p, char c)
{
    proptree_detail_print_put(p, &c, 1);
}

PROPTREE_PRINT_INLINE_ void proptree_detail_print_u64(proptree_detail_print_state *p, uint64_t x)
{
    char buf[24];
    size_t at = sizeof buf;
    do {
        buf[--at] = PROPTREE_CAST_(char, '0' + PROPTREE_CAST_(int, x % 10u));
        x /= 10u;
    } while (x != 0);
    proptree_detail_print_put(p, buf + at, sizeof buf - at);
}

PROPTREE_PRINT_INLINE_ void proptree_detail_print_i64(proptree_detail_print_state *p, int64_t x)
{
    if (x < 0) {
        proptree_detail_print_char(p, '-');
        proptree_detail_print_u64(p, PROPTREE_CAST_(uint64_t, 0) - PROPTREE_CAST_(uint64_t, x));
    } else {
        proptree_detail_print_u64(p, PROPTREE_CAST_(uint64_t, x));
    }
}

PROPTREE_PRINT_INLINE_ void proptree_detail_print_hex(proptree_detail_print_state *p, unsigned b)
{
    static const char digits[] = "0123456789abcdef";
    char two[2];
    two[0] = digits[(b >> 4) & 0xFu];
    two[1] = digits[b & 0xFu];
    proptree_detail_print_put(p, two, 2);
}

/* ---- Doubles: the shortest text that reads back as the same number ------
 *
 * Exact arithmetic on big integers (free-format digit generation), so that
 * the text depends on no C library's printf: the digits are the fewest that
 * read back as the double, the nearest to it among those (ties to an even
 * digit), written in fixed or scientific notation, whichever is shorter
 * (fixed on a tie), a whole number in fixed notation with all its digits. */

#define PROPTREE_PRINT_BIG_WORDS_ 40

typedef struct proptree_detail_print_big {
    uint32_t w[PROPTREE_PRINT_BIG_WORDS_]; /* least significant first */
    int n;                                 /* words in use; no leading zero word */
} proptree_detail_print_big;

PROPTREE_PRINT_INLINE_ void proptree_detail_big_set(proptree_detail_print_big *a, uint64_t x)
{
    a->n = 0;
    while (x != 0) {
        a->w[a->n++] = PROPTREE_CAST_(uint32_t, x & 0xFFFFFFFFu);
        x >>= 32;
    }
}

PROPTREE_PRINT_INLINE_ void proptree_detail_big_mul(proptree_detail_print_big *a, uint32_t f)
{
    uint64_t carry = 0;
    int i;
    for (i = 0; i < a->n; ++i) {
        const uint64_t t = PROPTREE_CAST_(uint64_t, a->w[i]) * f + carry;
        a->w[i] = PROPTREE_CAST_(uint32_t, t & 0xFFFFFFFFu);
        carry = t >> 32;
    }
    if (carry != 0)
        a->w[a->n++] = PROPTREE_CAST_(uint32_t, carry);
}

PROPTREE_PRINT_INLINE_ void proptree_detail_big_mul_pow10(proptree_detail_print_big *a, int k)
{
    for (; k >= 9; k -= 9)
        proptree_detail_big_mul(a, 1000000000u);
    for (; k > 0; --k)
        proptree_detail_big_mul(a, 10u);
}

PROPTREE_PRINT_INLINE_ void proptree_detail_big_shl(proptree_detail_print_big *a, int bits)
{
    const int words = bits / 32;
    const int rest = bits % 32;
    int i;
    if (a->n == 0)
        return;
    if (rest != 0) {
        uint32_t carry = 0;
        for (i = 0; i < a->n; ++i) {
            const uint32_t t = a->w[i];
            a->w[i] = (t << rest) | carry;
            carry = t >> (32 - rest);
        }
        if (carry != 0)
            a->w[a->n++] = carry;
    }
    if (words != 0) {
        for (i = a->n - 1; i >= 0; --i)
            a->w[i + words] = a->w[i];
        for (i = 0; i < words; ++i)
            a->w[i] = 0;
        a->n += words;
    }
}

PROPTREE_PRINT_INLINE_ int proptree_detail_big_cmp(const proptree_detail_print_big *a, const proptree_detail_print_big *b)
{
    int i;
    if (a->n != b->n)
        return a->n < b->n ? -1 : 1;
    for (i = a->n - 1; i >= 0; --i)
        if (a->w[i] != b->w[i])
            return a->w[i] < b->w[i] ? -1 : 1;
    return 0;
}

PROPTREE_PRINT_INLINE_ void proptree_detail_big_add(proptree_detail_print_big *out, const proptree_detail_print_big *a,
                                                   const proptree_detail_print_big *b)
{
    const int n = a->n > b->n ? a->n : b->n;
    uint64_t carry = 0;
    int i;
    for (i = 0; i < n; ++i) {
        const uint64_t t = PROPTREE_CAST_(uint64_t, i < a->n ? a->w[i] : 0u) + (i < b->n ? b->w[i] : 0u) + carry;
        out->w[i] = PROPTREE_CAST_(uint32_t, t & 0xFFFFFFFFu);
        carry = t >> 32;
    }
    out->n = n;
    if (carry != 0)
        out->w[out->n++] = PROPTREE_CAST_(uint32_t, carry);
}

/* a -= b, with a >= b. */
PROPTREE_PRINT_INLINE_ void proptree_detail_big_sub(proptree_detail_print_big *a, const proptree_detail_print_big *b)
{
    uint32_t borrow = 0;
    int i;
    for (i = 0; i < a->n; ++i) {
        const uint32_t bi = i < b->n ? b->w[i] : 0u;
        const uint32_t t = a->w[i] - bi - borrow;
        borrow = (a->w[i] < bi || (a->w[i] == bi && borrow != 0)) ? 1u : 0u;
        a->w[i] = t;
    }
    while (a->n > 0 && a->w[a->n - 1] == 0)
        --a->n;
}

/* a /= d, answering the remainder. */
PROPTREE_PRINT_INLINE_ uint32_t proptree_detail_big_div_small(proptree_detail_print_big *a, uint32_t d)
{
    uint64_t rest = 0;
    int i;
    for (i = a->n - 1; i >= 0; --i) {
        const uint64_t t = (rest << 32) | a->w[i];
        a->w[i] = PROPTREE_CAST_(uint32_t, t / d);
        rest = t % d;
    }
    while (a->n > 0 && a->w[a->n - 1] == 0)
        --a->n;
    return PROPTREE_CAST_(uint32_t, rest);
}

/* 1 when r + m reaches s: above it, or on it when `inclusive`. */
PROPTREE_PRINT_INLINE_ int proptree_detail_big_reaches(const proptree_detail_print_big *r, const proptree_detail_print_big *m,
                                                      const proptree_detail_print_big *s, int inclusive)
{
    proptree_detail_print_big t;
    int c;
    proptree_detail_big_add(&t, r, m);
    c = proptree_detail_big_cmp(&t, s);
    return inclusive ? c >= 0 : c > 0;
}

/* Writes the exact decimal digits of m * 2^e, a whole number. */
PROPTREE_PRINT_INLINE_ size_t proptree_detail_print_whole(char *out, uint64_t m, int e)
{
    char rev[330];
    size_t n = 0, i;
    proptree_detail_print_big a;
    if (e < 0) {
        m >>= -e; /* only zero bits go: the number is whole */
        e = 0;
    }
    proptree_detail_big_set(&a, m);
    proptree_detail_big_shl(&a, e);
    while (a.n > 0) {
        uint32_t chunk = proptree_detail_big_div_small(&a, 1000000000u);
        int k;
        for (k = 0; k < 9 && (a.n > 0 || chunk != 0); ++k) {
            rev[n++] = PROPTREE_CAST_(char, '0' + PROPTREE_CAST_(int, chunk % 10u));
            chunk /= 10u;
        }
    }
    for (i = 0; i < n; ++i)
        out[i] = rev[n - 1 - i];
    return n;
}

/* Writes the text of d into out (at least 40 bytes) and answers its length. */
PROPTREE_PRINT_INLINE_ size_t proptree_detail_print_double_text(char *out, double d)
{
    uint64_t bits, frac, m;
    int biased, e, k, ndigits = 0, inclusive, sci_exp, fixed_len, sci_len, i;
    size_t at = 0;
    char digits[24];
    proptree_detail_print_big r, s, mplus, mminus;

    memcpy(&bits, &d, 8);
    frac = bits & ((PROPTREE_CAST_(uint64_t, 1) << 52) - 1u);
    biased = PROPTREE_CAST_(int, (bits >> 52) & 0x7FFu);
    if ((bits >> 63) != 0)
        out[at++] = '-';
    if (biased == 0x7FF) {
        memcpy(out + at, frac == 0 ? "inf" : "nan", 3);
        return at + 3;
    }
    if (biased == 0 && frac == 0) {
        out[at++] = '0';
        return at;
    }
    if (biased == 0) {
        m = frac;
        e = -1074;
    } else {
        m = frac | (PROPTREE_CAST_(uint64_t, 1) << 52);
        e = biased - 1075;
    }
    inclusive = (m & 1u) == 0; /* the bounds read back as d: round half to even */

    /* d = r / s; its neighbours' midpoints are (r - mminus) / s and
     * (r + mplus) / s. Below a power of two the lower gap is half as wide. */
    if (e >= 0) {
        if (frac != 0 || biased <= 1) {
            proptree_detail_big_set(&r, m);
            proptree_detail_big_shl(&r, e + 1);
            proptree_detail_big_set(&s, 2);
            proptree_detail_big_set(&mplus, 1);
            proptree_detail_big_shl(&mplus, e);
            mminus = mplus;
        } else {
            proptree_detail_big_set(&r, m);
            proptree_detail_big_shl(&r, e + 2);
            proptree_detail_big_set(&s, 4);
            proptree_detail_big_set(&mplus, 1);
            proptree_detail_big_shl(&mplus, e + 1);
            proptree_detail_big_set(&mminus, 1);
            proptree_detail_big_shl(&mminus, e);
        }
    } else if (frac != 0 || biased <= 1) {
        proptree_detail_big_set(&r, m);
        proptree_detail_big_shl(&r, 1);
        proptree_detail_big_set(&s, 1);
        proptree_detail_big_shl(&s, 1 - e);
        proptree_detail_big_set(&mplus, 1);
        mminus = mplus;
    } else {
        proptree_detail_big_set(&r, m);
        proptree_detail_big_shl(&r, 2);
        proptree_detail_big_set(&s, 1);
        proptree_detail_big_shl(&s, 2 - e);
        proptree_detail_big_set(&mplus, 2);
        proptree_detail_big_set(&mminus, 1);
    }

    /* k: the smallest power of ten above every text that reads back as d.
     * The estimate from the binary exponent is at most one off. */
    {
        int bitlen = 0;
        uint64_t t = m;
        while (t != 0) {
            ++bitlen;
            t >>= 1;
        }
        bitlen += e; /* 2^(bitlen-1) <= d < 2^bitlen */
        k = (bitlen - 1) >= 0 ? ((bitlen - 1) * 78913) / 262144 : -(((1 - bitlen) * 78913 + 262143) / 262144);
        k += 1;
    }
    if (k >= 0) {
        proptree_detail_big_mul_pow10(&s, k);
    } else {
        proptree_detail_big_mul_pow10(&r, -k);
        proptree_detail_big_mul_pow10(&mplus, -k);
        proptree_detail_big_mul_pow10(&mminus, -k);
    }
    while (proptree_detail_big_reaches(&r, &mplus, &s, inclusive)) {
        proptree_detail_big_mul(&s, 10u);
        ++k;
    }
    for (;;) {
        proptree_detail_print_big r10 = r, m10 = mplus;
        proptree_detail_big_mul(&r10, 10u);
        proptree_detail_big_mul(&m10, 10u);
        if (proptree_detail_big_reaches(&r10, &m10, &s, inclusive))
            break;
        r = r10;
        mplus = m10;
        proptree_detail_big_mul(&mminus, 10u);
        --k;
    }

    /* The digits, from the first (worth 10^(k-1)). */
    for (;;) {
        int digit = 0, low, high;
        proptree_detail_big_mul(&r, 10u);
        proptree_detail_big_mul(&mplus, 10u);
        proptree_detail_big_mul(&mminus, 10u);
        while (proptree_detail_big_cmp(&r, &s) >= 0) {
            proptree_detail_big_sub(&r, &s);
            ++digit;
        }
        low = inclusive ? proptree_detail_big_cmp(&r, &mminus) <= 0 : proptree_detail_big_cmp(&r, &mminus) < 0;
        high = proptree_detail_big_reaches(&r, &mplus, &s, inclusive);
        if (low && high) {
            proptree_detail_print_big twice = r;
            int c;
            proptree_detail_big_shl(&twice, 1);
            c = proptree_detail_big_cmp(&twice, &s);
            if (c > 0 || (c == 0 && (digit & 1) != 0))
                ++digit;
        } else if (high) {
            ++digit;
        }
        digits[ndigits++] = PROPTREE_CAST_(char, '0' + digit);
        if (low || high || ndigits == 20)
            break;
    }
    /* A last digit rounded up to ten carries into the ones before it. */
    for (i = ndigits - 1; i > 0 && digits[i] > '9'; --i) {
        digits[i] = '0';
        ++digits[i - 1];
    }
    if (digits[0] > '9') {
        digits[0] = '1';
        ++k;
    }
    while (ndigits > 1 && digits[ndigits - 1] == '0')
        --ndigits;

    sci_exp = k - 1;
    sci_len = ndigits + (ndigits > 1 ? 1 : 0) + 2 + (sci_exp >= 100 || sci_exp <= -100 ? 3 : 2);
    if (sci_exp >= ndigits - 1)
        fixed_len = sci_exp + 1;
    else if (sci_exp >= 0)
        fixed_len = ndigits + 1;
    else
        fixed_len = ndigits + 1 - sci_exp;

    if (fixed_len <= sci_len) {
        if (sci_exp >= ndigits - 1) {
            at += proptree_detail_print_whole(out + at, m, e); /* d is whole */
        } else if (sci_exp >= 0) {
            memcpy(out + at, digits, PROPTREE_CAST_(size_t, sci_exp + 1));
            at += PROPTREE_CAST_(size_t, sci_exp + 1);
            out[at++] = '.';
            memcpy(out + at, digits + sci_exp + 1, PROPTREE_CAST_(size_t, ndigits - sci_exp - 1));
            at += PROPTREE_CAST_(size_t, ndigits - sci_exp - 1);
        } else {
            out[at++] = '0';
            out[at++] = '.';
            for (i = -1; i > sci_exp; --i)
                out[at++] = '0';
            memcpy(out + at, digits, PROPTREE_CAST_(size_t, ndigits));
            at += PROPTREE_CAST_(size_t, ndigits);
        }
    } else {
        int x = sci_exp < 0 ? -sci_exp : sci_exp;
        out[at++] = digits[0];
        if (ndigits > 1) {
            out[at++] = '.';
            memcpy(out + at, digits + 1, PROPTREE_CAST_(size_t, ndigits - 1));
            at += PROPTREE_CAST_(size_t, ndigits - 1);
        }
        out[at++] = 'e';
        out[at++] = sci_exp < 0 ? '-' : '+';
        if (x >= 100)
            out[at++] = PROPTREE_CAST_(char, '0' + x / 100);
        out[at++] = PROPTREE_CAST_(char, '0' + x / 10 % 10);
        out[at++] = PROPTREE_CAST_(char, '0' + x % 10);
    }
    return at;
}

/* ---- Lines ------------------------------------------------------------- */

PROPTREE_PRINT_INLINE_ void proptree_detail_print_plural(proptree_detail_print_state *p, uint64_t n, const char *one,
                                                        const char *many)
{
    proptree_detail_print_u64(p, n);
    proptree_detail_print_char(p, ' ');
    proptree_detail_print_str(p, n == 1 ? one : many);
}

/* The quote, the backslash, newline and tab as C writes them; other ASCII
 * control characters escaped in the string's own units: \xHH for the bytes
 * of 8-bit text, \uHHHH for the units of 16-bit text. */
PROPTREE_PRINT_INLINE_ void proptree_detail_print_ascii(proptree_detail_print_state *p, unsigned c, int wide)
{
    if (c == '"' || c == '\\') {
        proptree_detail_print_char(p, '\\');
        proptree_detail_print_char(p, PROPTREE_CAST_(char, c));
    } else if (c == '\n') {
        proptree_detail_print_str(p, "\\n");
    } else if (c == '\t') {
        proptree_detail_print_str(p, "\\t");
    } else if (c >= 0x20 && c < 0x7F) {
        proptree_detail_print_char(p, PROPTREE_CAST_(char, c));
    } else {
        proptree_detail_print_str(p, wide ? "\\u00" : "\\x");
        proptree_detail_print_hex(p, c);
    }
}

/* The length of the well-formed UTF-8 sequence at s (n bytes left, the first
 * at least 0x80), 0 when there is none: no overlong form, no surrogate,
 * nothing above U+10FFFF. *cp receives the code point. */
PROPTREE_PRINT_INLINE_ size_t proptree_detail_print_utf8(const unsigned char *s, size_t n, uint32_t *cp)
{
    const unsigned c = s[0];
    unsigned lo = 0x80, hi = 0xBF; /* the range of the second byte */
    size_t len, i;
    uint32_t v;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (n < len || s[1] < lo || s[1] > hi)
        return 0;
    v = c & (0x7Fu >> len);
    for (i = 1; i < len; ++i) {
        if (i > 1 && (s[i] & 0xC0u) != 0x80u)
            return 0;
        v = (v << 6) | (s[i] & 0x3Fu);
    }
    *cp = v;
    return len;
}

PROPTREE_PRINT_INLINE_ void proptree_detail_print_code_point(proptree_detail_print_state *p, uint32_t cp)
{
    char b[4];
    size_t n;
    if (cp < 0x800) {
        b[0] = PROPTREE_CAST_(char, 0xC0u | (cp >> 6));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = PROPTREE_CAST_(char, 0xE0u | (cp >> 12));
        b[1] = PROPTREE_CAST_(char, 0x80u | ((cp >> 6) & 0x3Fu));
        n = 3;
    } else {
        b[0] = PROPTREE_CAST_(char, 0xF0u | (cp >> 18));
        b[1] = PROPTREE_CAST_(char, 0x80u | ((cp >> 12) & 0x3Fu));
        b[2] = PROPTREE_CAST_(char, 0x80u | ((cp >> 6) & 0x3Fu));
        n = 4;
    }
    b[n - 1] = PROPTREE_CAST_(char, 0x80u | (cp & 0x3Fu));
    proptree_detail_print_put(p, b, n);
}

/* 8-bit text: well-formed UTF-8 as it is, except the C1 control characters
 * (U+0080 to U+009F); they and every byte that begins no well-formed
 * sequence as \xHH, byte by byte. 16-bit text as UTF-8: surrogate pairs
 * joined, the C1 control characters and lone surrogates as \uHHHH. */
PROPTREE_PRINT_INLINE_ void proptree_detail_print_quoted(proptree_detail_print_state *p, const void *text, size_t units,
                                                        int wide)
{
    const unsigned char *bytes = PROPTREE_CAST_(const unsigned char *, text);
    size_t i = 0;
    if (wide)
        proptree_detail_print_char(p, 'u');
    proptree_detail_print_char(p, '"');
    while (i < units) {
        if (!wide) {
            uint32_t cp = 0;
            size_t len, k;
            if (bytes[i] < 0x80) {
                proptree_detail_print_ascii(p, bytes[i++], 0);
                continue;
            }
            len = proptree_detail_print_utf8(bytes + i, units - i, &cp);
            if (len != 0 && cp > 0x9F) {
                proptree_detail_print_put(p, PROPTREE_CAST_(const char *, text) + i, len);
            } else {
                for (k = 0; k < (len == 0 ? 1 : len); ++k) {
                    proptree_detail_print_str(p, "\\x");
                    proptree_detail_print_hex(p, bytes[i + k]);
                }
            }
            i += len == 0 ? 1 : len;
        } else {
            PropWChar w, next = 0;
            uint32_t c;
            memcpy(&w, bytes + 2 * i, 2);
            c = w;
            if (i + 1 < units)
                memcpy(&next, bytes + 2 * (i + 1), 2);
            if (c < 0x80) {
                proptree_detail_print_ascii(p, c, 1);
            } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && next >= 0xDC00 && next <= 0xDFFF) {
                proptree_detail_print_code_point(p, 0x10000u + ((c - 0xD800u) << 10) + (next - 0xDC00u));
                ++i;
            } else if (c <= 0x9F || (c >= 0xD800 && c <= 0xDFFF)) {
                proptree_detail_print_str(p, "\\u");
                proptree_detail_print_hex(p, c >> 8);
                proptree_detail_print_hex(p, c & 0xFFu);
            } else {
                proptree_detail_print_code_point(p, c);
            }
            ++i;
        }
    }
    proptree_detail_print_char(p, '"');
}

PROPTREE_PRINT_INLINE_ void proptree_detail_print_inline(proptree_detail_print_state *p, const PropValueRecord *rec)
{
    const int32_t t = rec->type;
    const int number = (t == PROP_TYPE_INLINE1 && rec->size == 1) ||
                       ((t == PROP_TYPE_INLINE4_3 || t == PROP_TYPE_INLINE4_4) && rec->size == 4) ||
                       ((t == PROP_TYPE_INLINE8_5 || t == PROP_TYPE_INLINE8_6 || t == PROP_TYPE_INLINE8_9) &&
                        rec->size == 8);
    if (number && t == PROP_TYPE_INLINE1 && rec->data[0] <= 1) {
        proptree_detail_print_str(p, rec->data[0] != 0 ? "true" : "false");
    } else if (number && t == PROP_TYPE_INLINE1) {
        proptree_detail_print_u64(p, rec->data[0]);
    } else if (number && t == PROP_TYPE_INLINE4_3) {
        int32_t x;
        memcpy(&x, rec->data, 4);
        proptree_detail_print_i64(p, x);
    } else if (number && t == PROP_TYPE_INLINE4_4) {
        uint32_t x;
        memcpy(&x, rec->data, 4);
        proptree_detail_print_u64(p, x);
    } else if (number && t == PROP_TYPE_INLINE8_5) {
        int64_t x;
        memcpy(&x, rec->data, 8);
        proptree_detail_print_i64(p, x);
    } else if (number && t == PROP_TYPE_INLINE8_6) {
        uint64_t x;
        memcpy(&x, rec->data, 8);
        proptree_detail_print_u64(p, x);
    } else if (number) {
        double x;
        char buf[40];
        memcpy(&x, rec->data, 8);
        proptree_detail_print_put(p, buf, proptree_detail_print_double_text(buf, x));
    } else {
        size_t i = PROPTREE_CAST_(size_t, rec->size < 16 ? rec->size : 16);
        proptree_detail_print_str(p, "0x");
        while (i-- > 0) /* most significant byte first */
            proptree_detail_print_hex(p, rec->data[i]);
    }
    proptree_detail_print_str(p, " (id ");
    proptree_detail_print_u64(p, PROPTREE_CAST_(uint64_t, t));
    proptree_detail_print_char(p, ')');
}

PROPTREE_PRINT_INLINE_ PropResult proptree_detail_print_heap(proptree_detail_print_state *p, PropHandle v,
                                                            const PropValueRecord *rec)
{
    void *ptr = PROPTREE_PRINT_NULL_;
    PropResult r;
    if (rec->type == PROP_TYPE_STRING || rec->type == PROP_TYPE_WSTRING) {
        const int wide = rec->type == PROP_TYPE_WSTRING;
        size_t units;
        r = PropValue_GetAsPtr(v, &ptr);
        if (r != PROP_S_OK)
            return r;
        units = PROPTREE_CAST_(size_t, rec->size / (wide ? 2u : 1u));
        if (ptr == PROPTREE_PRINT_NULL_)
            units = 0;
        if (units != 0) { /* the terminator a string set from C with size 0 carries */
            const unsigned char *last = PROPTREE_CAST_(const unsigned char *, ptr) + (units - 1) * (wide ? 2u : 1u);
            if (last[0] == 0 && (!wide || last[1] == 0))
                --units;
        }
        proptree_detail_print_quoted(p, ptr, units, wide);
        return PROP_S_OK;
    }
    r = PropValue_GetBuffer(v, &ptr);
    if (r != PROP_S_OK)
        return r;
    {
        const uint64_t shown = rec->size < 16 ? rec->size : 16;
        uint64_t i;
        proptree_detail_print_str(p, "bytes (");
        proptree_detail_print_u64(p, rec->size);
        proptree_detail_print_str(p, ", id ");
        proptree_detail_print_u64(p, PROPTREE_CAST_(uint64_t, rec->type));
        proptree_detail_print_char(p, ')');
        for (i = 0; i < shown && ptr != PROPTREE_PRINT_NULL_; ++i) {
            proptree_detail_print_char(p, ' ');
            proptree_detail_print_hex(p, PROPTREE_CAST_(const unsigned char *, ptr)[i]);
        }
        if (shown < rec->size)
            proptree_detail_print_str(p, " ...");
    }
    return PROP_S_OK;
}

/* ---- The walk ---------------------------------------------------------- */

/* A block of `count` elements of `size` bytes holding the first `used` of
 * `old`, which is freed; null (old kept) when no memory. Only malloc and
 * free, which a program that replaces the allocator replaces first. */
PROPTREE_PRINT_INLINE_ void *proptree_detail_print_grow(void *old, size_t used, size_t count, size_t size)
{
    void *block;
    if (count > PROPTREE_CAST_(size_t, -1) / size)
        return PROPTREE_PRINT_NULL_;
    block = malloc(count * size);
    if (block == PROPTREE_PRINT_NULL_)
        return PROPTREE_PRINT_NULL_;
    if (used != 0)
        memcpy(block, old, used * size);
    free(old);
    return block;
}

PROPTREE_PRINT_INLINE_ int proptree_detail_print_push(proptree_detail_print_state *p, PropHandle h, uint64_t depth,
                                                     int what, int label, uint64_t n)
{
    proptree_detail_print_item *item;
    if (p->work_size == p->work_capacity) {
        const size_t capacity = p->work_capacity ? 2 * p->work_capacity : 64;
        void *grown = proptree_detail_print_grow(p->work, p->work_size, capacity, sizeof *p->work);
        if (grown == PROPTREE_PRINT_NULL_)
            return 0;
        p->work = PROPTREE_CAST_(proptree_detail_print_item *, grown);
        p->work_capacity = capacity;
    }
    item = &p->work[p->work_size++];
    item->h = h;
    item->depth = depth;
    item->what = what;
    item->label = label;
    item->n = n;
    return 1;
}

PROPTREE_PRINT_INLINE_ size_t proptree_detail_print_slot(const proptree_detail_print_state *p, PropHandle h)
{
    uint64_t x;
    size_t i;
    memcpy(&x, &h, 8);
    x ^= x >> 29;
    x *= 0xBF58476Du;
    x ^= x >> 32;
    i = PROPTREE_CAST_(size_t, x) & (p->seen_capacity - 1);
    while (p->seen[i].h != PROPTREE_PRINT_NULL_ && p->seen[i].h != h)
        i = (i + 1) & (p->seen_capacity - 1);
    return i;
}

/* The entry of h, made (closed, line 0) when absent; null when no memory. */
PROPTREE_PRINT_INLINE_ proptree_detail_print_seen *proptree_detail_print_find(proptree_detail_print_state *p, PropHandle h)
{
    size_t i;
    if (2 * (p->seen_count + 1) > p->seen_capacity) {
        const size_t capacity = p->seen_capacity ? 2 * p->seen_capacity : 64;
        proptree_detail_print_seen *old = p->seen;
        const size_t old_capacity = p->seen_capacity;
        void *grown = proptree_detail_print_grow(PROPTREE_PRINT_NULL_, 0, capacity, sizeof *p->seen);
        if (grown == PROPTREE_PRINT_NULL_)
            return PROPTREE_PRINT_NULL_;
        memset(grown, 0, capacity * sizeof *p->seen);
        p->seen = PROPTREE_CAST_(proptree_detail_print_seen *, grown);
        p->seen_capacity = capacity;
        for (i = 0; i < old_capacity; ++i)
            if (old[i].h != PROPTREE_PRINT_NULL_)
                p->seen[proptree_detail_print_slot(p, old[i].h)] = old[i];
        free(old);
    }
    i = proptree_detail_print_slot(p, h);
    if (p->seen[i].h == PROPTREE_PRINT_NULL_) {
        p->seen[i].h = h;
        p->seen[i].line = 0;
        p->seen[i].open = 0;
        ++p->seen_count;
    }
    return &p->seen[i];
}

/* Closes the objects open at `depth` and below. */
PROPTREE_PRINT_INLINE_ void proptree_detail_print_leave_to(proptree_detail_print_state *p, uint64_t depth)
{
    while (p->path_size > depth) {
        proptree_detail_print_seen *s = &p->seen[proptree_detail_print_slot(p, p->path[--p->path_size])];
        s->open = 0;
    }
}

/* Writes the line of a record, list or array and queues its entries, first
 * entry last, so that they come off the stack in order. */
PROPTREE_PRINT_INLINE_ PropResult proptree_detail_print_open(proptree_detail_print_state *p, int what, PropHandle h,
                                                            uint64_t depth)
{
    const size_t first = p->work_size;
    uint64_t n = 0, i;
    PropResult r;
    if (what == PROPTREE_PRINT_RECORD_) {
        const int fixed = Property_IsFixed(h) == 1;
        uint64_t key = 0;
        r = Property_GetSize(h, &n);
        if (r != PROP_S_OK)
            return r;
        proptree_detail_print_str(p, fixed ? "record (fixed, " : "record (map, ");
        proptree_detail_print_plural(p, n, fixed ? "slot" : "key", fixed ? "slots" : "keys");
        proptree_detail_print_str(p, ")\n");
        p->enumerating = h; /* open once Begin has answered, or thrown */
        r = Property_EnumKeysBegin(h, &p->enum_index, &key);
        if (r == PROP_E_INVALIDHANDLE || r == PROP_E_INVALIDARG) {
            p->enumerating = PROPTREE_PRINT_NULL_; /* nothing opened */
            return r;
        }
        if (r == PROP_S_OK) {
            do {
                PropHandle v = PROPTREE_PRINT_NULL_;
                r = Property_GetValue(h, key, &v); /* a key it has: no insertion */
                if (r != PROP_S_OK)
                    break;
                if (!proptree_detail_print_push(p, v, depth + 1, PROPTREE_PRINT_VALUE_, PROPTREE_PRINT_KEY_, key)) {
                    r = PROP_E_OUTOFMEMORY;
                    break;
                }
                r = Property_EnumKeysNext(h, p->enum_index, &key);
            } while (r == PROP_S_OK);
            if (r == PROP_S_NOMORE)
                r = PROP_S_OK;
        } else if (r == PROP_E_EMPTY) {
            r = PROP_S_OK;
        }
        Property_EnumKeysEnd(h, p->enum_index);
        p->enumerating = PROPTREE_PRINT_NULL_;
        if (r != PROP_S_OK)
            return r;
    } else {
        const int list = what == PROPTREE_PRINT_LIST_;
        r = list ? PropList_GetSize(h, &n) : PropArray_GetSize(h, &n);
        if (r != PROP_S_OK)
            return r;
        proptree_detail_print_str(p, list ? "list (" : "array (");
        proptree_detail_print_plural(p, n, "item", "items");
        proptree_detail_print_str(p, ")\n");
        for (i = 0; i < n; ++i) {
            PropHandle item = PROPTREE_PRINT_NULL_;
            r = list ? PropList_GetItemAt(h, i, &item) : PropArray_GetItemAt(h, i, &item);
            if (r != PROP_S_OK)
                return r;
            if (!proptree_detail_print_push(p, item, depth + 1, PROPTREE_PRINT_RECORD_, PROPTREE_PRINT_POSITION_, i))
                return PROP_E_OUTOFMEMORY;
        }
    }
    {
        size_t a = first, b = p->work_size;
        while (a + 1 < b) {
            const proptree_detail_print_item t = p->work[a];
            p->work[a++] = p->work[--b];
            p->work[b] = t;
        }
    }
    return PROP_S_OK;
}

/* Draws each record, list and array once per picture. Met again while it
 * is open, it closes a cycle (a record stored into what one of its own values
 * holds): followed, it would never end. Met again elsewhere (one record at
 * two positions of a list), the line names where it was drawn: drawn at
 * every place, a structure that reaches one record along many paths would
 * grow exponentially with its depth. */
PROPTREE_PRINT_INLINE_ PropResult proptree_detail_print_object(proptree_detail_print_state *p, int what, PropHandle h,
                                                              uint64_t depth, uint64_t line)
{
    proptree_detail_print_seen *s = proptree_detail_print_find(p, h);
    if (s == PROPTREE_PRINT_NULL_)
        return PROP_E_OUTOFMEMORY;
    if (s->line != 0) {
        proptree_detail_print_str(p, what == PROPTREE_PRINT_RECORD_ ? "record" : what == PROPTREE_PRINT_LIST_ ? "list" : "array");
        proptree_detail_print_str(p, s->open ? " (open at line " : " (printed at line ");
        proptree_detail_print_u64(p, s->line);
        proptree_detail_print_str(p, s->open ? ": a cycle, not followed)\n" : ": held again, not repeated)\n");
        return PROP_S_OK;
    }
    if (p->path_size == p->path_capacity) {
        const size_t capacity = p->path_capacity ? 2 * p->path_capacity : 64;
        void *grown = proptree_detail_print_grow(p->path, p->path_size, capacity, sizeof *p->path);
        if (grown == PROPTREE_PRINT_NULL_)
            return PROP_E_OUTOFMEMORY;
        p->path = PROPTREE_CAST_(PropHandle *, grown);
        p->path_capacity = capacity;
    }
    s->open = 1;
    s->line = line;
    p->path[p->path_size++] = h;
    return proptree_detail_print_open(p, what, h, depth);
}

PROPTREE_PRINT_INLINE_ PropResult proptree_detail_print_run(proptree_detail_print_state *p, int what, PropHandle root)
{
    uint64_t line = 0; /* each item is one line */
    PropResult r = PROP_S_OK;
    if (!proptree_detail_print_push(p, root, 0, what, PROPTREE_PRINT_NO_LABEL_, 0))
        return PROP_E_OUTOFMEMORY;
    while (p->work_size != 0 && r == PROP_S_OK && !p->failed) {
        const proptree_detail_print_item item = p->work[--p->work_size];
        uint64_t indent = item.depth < PROPTREE_PRINT_INDENT_LEVELS_ ? item.depth : PROPTREE_PRINT_INDENT_LEVELS_;
        ++line;
        proptree_detail_print_leave_to(p, item.depth);
        while (indent-- > 0)
            proptree_detail_print_put(p, "  ", 2);
        if (item.depth > PROPTREE_PRINT_INDENT_LEVELS_) {
            proptree_detail_print_str(p, "(depth ");
            proptree_detail_print_u64(p, item.depth);
            proptree_detail_print_str(p, ") ");
        }
        if (item.label == PROPTREE_PRINT_KEY_) {
            proptree_detail_print_u64(p, item.n);
            proptree_detail_print_str(p, ": ");
        } else if (item.label == PROPTREE_PRINT_POSITION_) {
            proptree_detail_print_char(p, '[');
            proptree_detail_print_u64(p, item.n);
            proptree_detail_print_str(p, "] ");
        }
        if (item.h == PROPTREE_PRINT_NULL_) {
            proptree_detail_print_str(p, "null\n");
            continue;
        }
        if (item.what != PROPTREE_PRINT_VALUE_) {
            r = proptree_detail_print_object(p, item.what, item.h, item.depth, line);
            continue;
        }
        {
            PropValueRecord rec;
            r = PropValue_GetValue(item.h, &rec);
            if (r != PROP_S_OK)
                break;
            switch (rec.type) {
            case PROP_TYPE_EMPTY:
                proptree_detail_print_str(p, "empty\n");
                break;
            case PROP_TYPE_INLINE1: case PROP_TYPE_INLINE2: case PROP_TYPE_INLINE4_3:
            case PROP_TYPE_INLINE4_4: case PROP_TYPE_INLINE8_5: case PROP_TYPE_INLINE8_6:
            case PROP_TYPE_INLINE8_9: case PROP_TYPE_INLINE8_15: case PROP_TYPE_INLINE8_16:
            case PROP_TYPE_INLINE_18:
                proptree_detail_print_inline(p, &rec);
                proptree_detail_print_char(p, '\n');
                break;
            case PROP_TYPE_BUFFER: case PROP_TYPE_STRING: case PROP_TYPE_WSTRING: case PROP_TYPE_BYTES:
                r = proptree_detail_print_heap(p, item.h, &rec);
                proptree_detail_print_char(p, '\n');
                break;
            case PROP_TYPE_RECORD_COPY: case PROP_TYPE_ARRAY_COPY: case PROP_TYPE_LIST_COPY: {
                PropHandle object = PROPTREE_PRINT_NULL_;
                r = PropValue_GetAsVarProp(item.h, &object);
                if (r != PROP_S_OK)
                    break;
                if (object == PROPTREE_PRINT_NULL_)
                    proptree_detail_print_str(p, "null\n");
                else
                    r = proptree_detail_print_object(p,
                                                     rec.type == PROP_TYPE_RECORD_COPY ? PROPTREE_PRINT_RECORD_
                                                     : rec.type == PROP_TYPE_LIST_COPY ? PROPTREE_PRINT_LIST_
                                                                                       : PROPTREE_PRINT_ARRAY_,
                                                     object, item.depth, line);
                break;
            }
            case PROP_TYPE_SHARED_17: case PROP_TYPE_SHARED_19: case PROP_TYPE_SHARED_20:
                /* Not followed: the kind cannot be asked, and sharing may form cycles. */
                proptree_detail_print_str(p, "shared (id ");
                proptree_detail_print_u64(p, PROPTREE_CAST_(uint64_t, rec.type));
                proptree_detail_print_str(p, ")\n");
                break;
            default:
                proptree_detail_print_str(p, "id ");
                proptree_detail_print_i64(p, rec.type);
                proptree_detail_print_char(p, '\n');
                break;
            }
        }
    }
    return r;
}

PROPTREE_PRINT_INLINE_ void proptree_detail_print_free(proptree_detail_print_state *p)
{
    if (p->enumerating != PROPTREE_PRINT_NULL_)
        Property_EnumKeysEnd(p->enumerating, p->enum_index);
    p->enumerating = PROPTREE_PRINT_NULL_;
    free(p->work);
    free(p->seen);
    free(p->path);
}

/**
 * @defgroup print C printer
 * @brief PropTyped_Print: the C++ layer's dump, from C.
 * @{
 */

/**
 * @brief Writes a readable, indented picture of @p object to @p out: the
 *        text the C++ layer's `proptree::dump` returns for it.
 *
 * One line per entry, each ending in a newline. Each level indents by two
 * spaces, down to 16 levels; deeper lines keep that indentation and begin
 * with `(depth N)`. Entries read `key: content`, items `[position] record
 * ...`. Numbers under the number ids show as the number stored (`-1 (id 3)`,
 * `1.5 (id 9)`, `true (id 1)`), other inline content as hex bytes, most
 * significant first (`0xab0201 (id 18)`); buffers show their first bytes,
 * private copies are shown in full, shared references as `shared (id 17)`
 * without following them, null handles as `null`.
 *
 * Strings are quoted, 16-bit ones as `u"..."` converted to UTF-8, so that
 * the picture is UTF-8 text: well-formed UTF-8 is kept as it is, a quote or
 * a backslash is preceded by a backslash, and newline and tab read `\n` and
 * `\t`. Everything else that is not printable text is escaped in the
 * string's own units: in 8-bit strings each byte of a control character (C0,
 * DEL and C1, U+0080 to U+009F) and each byte that begins no well-formed
 * UTF-8 sequence reads `\xHH`; in 16-bit strings control characters and
 * lone surrogates read `\uHHHH`.
 *
 * Each record, list and array is drawn once, on the line where it is first
 * met; met again it takes one line naming that line (counted from 1), so
 * the picture grows with the number of distinct objects and entries:
 * `[1] record (printed at line 2: held again, not repeated)` for one record
 * at two positions of a list, `record (open at line 1: a cycle, not
 * followed)` for one met again inside itself.
 * @code
 * record (map, 2 keys)
 *   1: "Ada"
 *   3: list (2 items)
 *     [0] record (map, 1 key)
 *       0: 1 (id 3)
 *     [1] record (printed at line 4: held again, not repeated)
 * @endcode
 *
 * There is no depth limit: the walk keeps its own stack on the heap, so a
 * chain of a million records prints on a thread with a small stack. The
 * picture is written as it is made; nothing is changed, no key is inserted,
 * no reference is taken.
 *
 * @param out the stream to write to.
 * @param object a value, record, list or array handle.
 * @retval PROP_S_OK the whole picture is written.
 * @retval PROP_E_INVALIDHANDLE @p object is null or names no value, record,
 *         list or array; nothing is written.
 * @retval PROP_E_INVALIDARG @p out is null (nothing is written), or a write
 *         to it failed (the stream's error indicator is set; the picture
 *         stops there).
 * @retval PROP_E_OUTOFMEMORY the walk's own memory could not be had; the
 *         picture stops there, and nothing is leaked.
 * @throws std::bad_alloc from the key enumeration, as Property_EnumKeysBegin
 *         throws it; compiled as C++, the printer's memory is given back
 *         first.
 * @note References: none.
 */
PROPTREE_PRINT_INLINE_ PropResult PropTyped_Print(FILE *out, PropHandle object)
{
    proptree_detail_print_state p;
    PropResult r;
    int what;
    uint64_t n = 0;
    if (object == PROPTREE_PRINT_NULL_)
        return PROP_E_INVALIDHANDLE;
    if (PropValue_IsEmpty(object) != PROP_E_INVALIDHANDLE)
        what = PROPTREE_PRINT_VALUE_;
    else if (Property_IsFixed(object) != PROP_E_INVALIDHANDLE)
        what = PROPTREE_PRINT_RECORD_;
    else if (PropList_GetSize(object, &n) == PROP_S_OK)
        what = PROPTREE_PRINT_LIST_;
    else if (PropArray_GetSize(object, &n) == PROP_S_OK)
        what = PROPTREE_PRINT_ARRAY_;
    else
        return PROP_E_INVALIDHANDLE;
    if (out == PROPTREE_PRINT_NULL_)
        return PROP_E_INVALIDARG;
    memset(&p, 0, sizeof p);
    p.out = out;
    p.enumerating = PROPTREE_PRINT_NULL_;
    p.work = PROPTREE_PRINT_NULL_;
    p.seen = PROPTREE_PRINT_NULL_;
    p.path = PROPTREE_PRINT_NULL_;
#if PROPTREE_PRINT_EXCEPTIONS_
    try {
        r = proptree_detail_print_run(&p, what, object);
    } catch (...) {
        proptree_detail_print_free(&p);
        throw;
    }
#else
    r = proptree_detail_print_run(&p, what, object);
#endif
    proptree_detail_print_free(&p);
    if (r == PROP_S_OK && p.failed)
        r = PROP_E_INVALIDARG;
    return r;
}

/** @} */

#endif /* PROPTREE_PRINT_H */
