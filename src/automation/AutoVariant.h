#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <variant>

class IAutoObject;
class TAutoVariant;

// The arguments of one late-bound call, in order.
using TAutoArgs = QList<TAutoVariant>;

// A value passed to or returned by a late-bound call: empty, a 32-bit integer, a boolean, a Unicode text or an
// automation object. Copies of an object variant refer to the same object.
class TAutoVariant
{
public:
    enum class Kind : std::uint8_t
    {
        Empty,
        Integer,
        Boolean,
        Text,
        Object
    };

    // Empty.
    TAutoVariant() = default;
    // A 32-bit integer; other integer and floating types do not convert, so nothing is silently cut.
    TAutoVariant(std::int32_t value) : m_value(value) {}
    // A boolean; a server sees true as all bits set (-1) when it reads it as an integer.
    TAutoVariant(bool value) : m_value(value) {}
    // A Unicode text.
    TAutoVariant(const QString &value) : m_value(value) {}
    // An object; a null pointer gives an empty variant.
    TAutoVariant(std::shared_ptr<IAutoObject> object);
    // A narrow string would otherwise silently become a boolean; pass a QString.
    TAutoVariant(const char *) = delete;

    // The kind of value held.
    Kind Type() const { return static_cast<Kind>(m_value.index()); }
    // True for the empty variant.
    bool IsEmpty() const { return Type() == Kind::Empty; }
    // The value as an integer: a boolean gives -1 or 0, a text must be a whole decimal number, empty gives 0.
    // Throws EOleSysError (TypeMismatch) for anything else.
    std::int32_t ToInteger() const;
    // The value as a boolean: an integer is true when not 0, empty is false, a text must read "true" or "false"
    // (any case). Throws EOleSysError (TypeMismatch) for anything else.
    bool ToBoolean() const;
    // The value as text: integers in decimal, booleans "True"/"False", empty "". Throws EOleSysError
    // (TypeMismatch) for an object.
    QString ToText() const;
    // The object held, or nullptr when the variant holds none.
    std::shared_ptr<IAutoObject> Object() const;

    // Late-bound calls on the object held; each throws EOleSysError (NotAnObject) when there is none, and passes
    // on whatever the object throws.
    // Property get, with index arguments if the property takes any ("Range", {u"A1:A1"_s}).
    TAutoVariant Get(const QString &name, const TAutoArgs &args = {}) const;
    // Property put of value.
    void Put(const QString &name, const TAutoVariant &value) const;
    // Method call; the result is empty when the method returns nothing.
    TAutoVariant Call(const QString &name, const TAutoArgs &args = {}) const;

    // Same kind and value; object variants are equal when they refer to the same object.
    bool operator==(const TAutoVariant &other) const = default;

    // "Empty", "Integer", "Boolean", "Text" or "Object", for logs and messages.
    static QString KindName(Kind kind);

private:
    std::variant<std::monostate, std::int32_t, bool, QString, std::shared_ptr<IAutoObject>> m_value;
};
