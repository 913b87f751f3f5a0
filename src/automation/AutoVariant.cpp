/*
 * Converts a variant between kinds and forwards late-bound calls to the object it holds. Each To
 * method returns at once for the kinds it can read and otherwise breaks out of its switch into
 * Mismatch, which throws TypeMismatch. Get, Put and Call first take a strong reference through
 * Target, then pass the call kind and arguments to Invoke.
 */
#include "automation/AutoVariant.h"

#include "automation/AutoError.h"
#include "automation/AutoObject.h"

namespace {

// Example: an object read as an integer gives "Type mismatch: Object value used as Integer".
[[noreturn]] void Mismatch(TAutoVariant::Kind from, const char *to)
{
    throw EOleSysError(
        TAutoError::TypeMismatch,
        QStringLiteral("Type mismatch: %1 value used as %2").arg(TAutoVariant::KindName(from), QLatin1String(to)));
}

} // namespace

TAutoVariant::TAutoVariant(std::shared_ptr<IAutoObject> object)
{
    // A null object leaves the monostate, so Type() is Empty rather than an object that is null.
    if (object)
        m_value = std::move(object);
}

std::int32_t TAutoVariant::ToInteger() const
{
    switch (Type()) {
    case Kind::Empty:
        return 0;
    case Kind::Integer:
        return std::get<std::int32_t>(m_value);
    case Kind::Boolean:
        return std::get<bool>(m_value) ? -1 : 0;
    case Kind::Text: {
        bool ok = false;
        // Surrounding spaces are dropped, so " 42 " gives 42, while "4.5", "abc" or a number
        // beyond the range of int fails the parse and falls through to Mismatch.
        const int value = std::get<QString>(m_value).trimmed().toInt(&ok);
        if (ok)
            return value;
        break;
    }
    case Kind::Object:
        break;
    }
    Mismatch(Type(), "Integer");
}

bool TAutoVariant::ToBoolean() const
{
    switch (Type()) {
    case Kind::Empty:
        return false;
    case Kind::Integer:
        return std::get<std::int32_t>(m_value) != 0;
    case Kind::Boolean:
        return std::get<bool>(m_value);
    case Kind::Text: {
        const QString text = std::get<QString>(m_value).trimmed();
        // "TRUE" reads as true, but "1" or "yes" is a mismatch.
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        break;
    }
    case Kind::Object:
        break;
    }
    Mismatch(Type(), "Boolean");
}

QString TAutoVariant::ToText() const
{
    switch (Type()) {
    case Kind::Empty:
        return {};
    case Kind::Integer:
        return QString::number(std::get<std::int32_t>(m_value));
    case Kind::Boolean:
        // These spellings read back through ToBoolean.
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Text:
        return std::get<QString>(m_value);
    case Kind::Object:
        break;
    }
    Mismatch(Type(), "Text");
}

std::shared_ptr<IAutoObject> TAutoVariant::Object() const
{
    if (const auto *object = std::get_if<std::shared_ptr<IAutoObject>>(&m_value))
        return *object;
    return nullptr;
}

namespace {

// Held for the call: a server may drop its own last reference to the object while answering.
std::shared_ptr<IAutoObject> Target(const TAutoVariant &variant, const QString &name)
{
    std::shared_ptr<IAutoObject> object = variant.Object();
    if (!object)
        throw EOleSysError(TAutoError::NotAnObject, QStringLiteral("'%1' called on a %2 value, not an object")
                                                        .arg(name, TAutoVariant::KindName(variant.Type())));
    return object;
}

} // namespace

TAutoVariant TAutoVariant::Get(const QString &name, const TAutoArgs &args) const
{
    return Target(*this, name)->Invoke(TAutoCall::PropertyGet, name, args);
}

void TAutoVariant::Put(const QString &name, const TAutoVariant &value) const
{
    // The value goes as the only argument, and so the last, where Invoke expects a put value.
    Target(*this, name)->Invoke(TAutoCall::PropertyPut, name, {value});
}

TAutoVariant TAutoVariant::Call(const QString &name, const TAutoArgs &args) const
{
    return Target(*this, name)->Invoke(TAutoCall::Method, name, args);
}

QString TAutoVariant::KindName(Kind kind)
{
    switch (kind) {
    case Kind::Empty:
        return QStringLiteral("Empty");
    case Kind::Integer:
        return QStringLiteral("Integer");
    case Kind::Boolean:
        return QStringLiteral("Boolean");
    case Kind::Text:
        return QStringLiteral("Text");
    // Falls out of the switch to the final return.
    case Kind::Object:
        break;
    }
    return QStringLiteral("Object");
}
