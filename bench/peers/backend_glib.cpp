// GLib as its users keep mutable records: a GPtrArray (g_ptr_array_new_full
// with room for N) of GHashTable records keyed by the static strings
// "0".."7", whose values are GVariant (int64, int32, string, double; the
// nested record an "a{si}" dictionary made with a GVariantBuilder and read
// with g_variant_lookup). GVariant is immutable, so the deep copy (W3) makes
// a new hash table per record and takes a reference on each value
// (g_variant_ref), which is how GLib code copies such records: the values'
// bytes are shared, not copied. W4 is g_ptr_array_sort.
#include <glib.h>

#include "peers.h"

namespace peers {
namespace {

// Ownership here runs on reference counts: the array owns its tables, each table owns one
// reference on each of its values, and the keys are borrowed pointers. Build must come before
// Read, Copy, Sort and Key0At, which all use original_, and Copy before ReadCopy. Reads go through
// Field, which returns a borrowed value, or null for a missing key. Churn makes and drops tables
// of its own and touches neither array.
GVariant* Field(GHashTable* r, const char* key) { return static_cast<GVariant*>(g_hash_table_lookup(r, key)); }

int64_t Key0(GHashTable* r) { return g_variant_get_int64(Field(r, "0")); }

// g_ptr_array_sort passes pointers to the array's slots, not the elements themselves, hence the
// extra dereference. The keys are compared, not subtracted, because a 64-bit difference does not
// fit a gint: 4294967296 against 0 would typically narrow to 0 and count as equal.
gint CompareKey0(gconstpointer a, gconstpointer b)
{
    const int64_t x = Key0(*static_cast<GHashTable* const*>(a));
    const int64_t y = Key0(*static_cast<GHashTable* const*>(b));
    return x < y ? -1 : x > y ? 1 : 0;
}

GHashTable* NewRecord()
{
    // Keys get no destroy function, so their strings must outlive the table. A value is
    // unreferenced when it is replaced or the table is destroyed.
    return g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
}

// A new GVariant starts with a floating reference. Sinking it makes the table the owner, which
// balances the single unref the table does later.
void Put(GHashTable* r, const char* key, GVariant* v) { g_hash_table_insert(r, const_cast<char*>(key), g_variant_ref_sink(v)); }

class GLib : public Backend {
public:
    void Build(const std::vector<Rec>& data) override
    {
        original_ = g_ptr_array_new_full(guint(data.size()), reinterpret_cast<GDestroyNotify>(g_hash_table_unref));
        for (const Rec& d : data) {
            GHashTable* r = NewRecord();
            Put(r, "0", g_variant_new_int64(d.k0));
            Put(r, "1", g_variant_new_int32(d.k1));
            Put(r, "2", g_variant_new_int32(d.k2));
            Put(r, "3", g_variant_new_int32(d.k3));
            Put(r, "4", g_variant_new_string(d.s4));
            Put(r, "5", g_variant_new_string(d.s5));
            Put(r, "6", g_variant_new_double(d.d6));
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a{si}"));
            g_variant_builder_add(&b, "{si}", "0", d.n0);
            g_variant_builder_add(&b, "{si}", "1", d.n1);
            // Ending the builder returns a floating value, which Put sinks, and releases the
            // builder's own memory, so the stack object needs no clear.
            Put(r, "7", g_variant_builder_end(&b));
            g_ptr_array_add(original_, r);
        }
    }

    uint64_t Read() override { return ReadAll(original_); }

    void Copy() override
    {
        copy_ = g_ptr_array_new_full(original_->len, reinterpret_cast<GDestroyNotify>(g_hash_table_unref));
        for (guint i = 0; i < original_->len; ++i) {
            GHashTable* from = static_cast<GHashTable*>(g_ptr_array_index(original_, i));
            GHashTable* r = NewRecord();
            GHashTableIter it;
            gpointer key = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&it, from);
            // Both tables will unref this value, so the copy needs its own reference; without it,
            // freeing one array would leave the other with dangling values.
            while (g_hash_table_iter_next(&it, &key, &value))
                g_hash_table_insert(r, key, g_variant_ref(static_cast<GVariant*>(value)));
            g_ptr_array_add(copy_, r);
        }
    }

    uint64_t ReadCopy() override { return ReadAll(copy_); }
    void Sort() override { g_ptr_array_sort(original_, CompareKey0); }
    int64_t Key0At(size_t i) override { return Key0(static_cast<GHashTable*>(g_ptr_array_index(original_, i))); }
    // Dropping the last reference unrefs each table, which unrefs its values; those also held by
    // copy_ stay alive until it goes too.
    void FreeOriginal() override { g_ptr_array_unref(original_); }
    void FreeCopy() override { g_ptr_array_unref(copy_); }

    uint64_t Churn(size_t count) override
    {
        uint64_t sum = 0;
        for (size_t j = 0; j < count; ++j) {
            GHashTable* r = NewRecord();
            for (int k = 0; k < 8; ++k)
                Put(r, kKeyNames[k], g_variant_new_int32(ChurnValue(j, k)));
            // The value is sign-extended before it turns unsigned, so -1 adds 2^64 - 1 and the
            // wrapping sum drops by one.
            for (int k = 0; k < 8; ++k)
                sum += uint64_t(int64_t(g_variant_get_int32(Field(r, kKeyNames[k]))));
            g_hash_table_unref(r);
        }
        return sum;
    }

private:
    static uint64_t ReadAll(GPtrArray* a)
    {
        Sum s;
        for (guint i = 0; i < a->len; ++i) {
            GHashTable* r = static_cast<GHashTable*>(g_ptr_array_index(a, i));
            s.Int(g_variant_get_int64(Field(r, "0")));
            for (const char* key : {"1", "2", "3"})
                s.Int(g_variant_get_int32(Field(r, key)));
            for (const char* key : {"4", "5"}) {
                gsize length = 0;
                const gchar* text = g_variant_get_string(Field(r, key), &length);
                s.Str(text, length);
            }
            s.Real(g_variant_get_double(Field(r, "6")));
            GVariant* nested = Field(r, "7");
            // Each lookup copies the number out and leaves the zero in place if the key is absent.
            gint32 x = 0;
            gint32 y = 0;
            g_variant_lookup(nested, "0", "i", &x);
            g_variant_lookup(nested, "1", "i", &y);
            s.Int(x);
            s.Int(y);
        }
        return s.v;
    }

    GPtrArray* original_ = nullptr;
    GPtrArray* copy_ = nullptr;
};

const Registrar registered("glib",
                           "GPtrArray (sized N) of GHashTable, keys \"0\"..\"7\", GVariant values, nested a{si}; "
                           "copy = new tables + g_variant_ref; g_ptr_array_sort",
                           [] { return std::unique_ptr<Backend>(new GLib); });

} // namespace
} // namespace peers
