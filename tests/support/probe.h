// An object of the test's own that the library can hold like one of its own.
#pragma once

#include <functional>
#include <utility>

#include "proptree.h"
#include "core/object.h"

namespace proptest {

// Built on the library's two bases, so that it can be stored wherever the
// library takes a handle (an array or list slot, a value holding it by a
// shared id) and is counted and destroyed by the library's own calls. It
// tells the test when it gains a reference, when it loses one (the last
// included) and when it dies; a hook left empty stays silent.
class Probe final : public orvane::ReferenceCounter, public orvane::PointerHandleObject {
public:
    using Hook = std::function<void()>;
    struct Hooks {
        Hook on_add_ref;
        Hook on_release;
        Hook on_death;
    };

    explicit Probe(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~Probe() override { Call(hooks_.on_death); }

    void OnAddRef(int32_t& count) noexcept override
    {
        (void)count;
        Call(hooks_.on_add_ref);
    }
    void OnRelease(int32_t& count) noexcept override
    {
        (void)count;
        Call(hooks_.on_release);
    }

private:
    static void Call(const Hook& hook)
    {
        if (hook)
            hook();
    }

    Hooks hooks_;
};

// A new probe, at count 0, as the handle the library sees.
inline PropHandle NewProbe(Probe::Hooks hooks)
{
    return (new Probe(std::move(hooks)))->GetHandle();
}

} // namespace proptest
