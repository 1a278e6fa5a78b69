#include "variant/copy.h"

#include <memory>
#include <typeinfo>

#include "variant/array.h"
#include "variant/list.h"
#include "variant/property.h"
#include "variant/value.h"

namespace orvane::variant {

namespace {

template <class T>
PropHandle CopyAs(ReferenceCounter& from)
{
    std::unique_ptr<T> copy(new T());
    copy->CopyFrom(static_cast<T&>(from));
    return copy.release()->GetHandle();
}

} // namespace

// The kind is read from the object itself, so a handle stored where another
// kind was expected is still copied as what it is.
PropHandle NewCopyOf(PropHandle source)
{
    ReferenceCounter& from = *CounterFromHandle(source);
    const std::type_info& kind = typeid(from);
    if (kind == typeid(PropertyValueInnerObject))
        return CopyAs<PropertyValueInnerObject>(from);
    if (kind == typeid(PropertyInnerObject))
        return PropertyInnerObject::NewCopy(static_cast<PropertyInnerObject&>(from))->GetHandle();
    if (kind == typeid(PropertyListInnerObject))
        return CopyAs<PropertyListInnerObject>(from);
    return CopyAs<PropertyArrayInnerObject>(from);
}

} // namespace orvane::variant
