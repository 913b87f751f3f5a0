#pragma once

#include "automation/AutoVariant.h"

#include <QString>

#include <cstdint>

// The three kinds of late-bound call.
enum class TAutoCall : std::uint8_t
{
    Method = 1,
    PropertyGet = 2,
    PropertyPut = 4
};

// An object that answers late-bound calls by name: a server's application object and every object reached from it.
class IAutoObject
{
public:
    virtual ~IAutoObject() = default;
    // Runs one call. Names match without regard to case. For PropertyPut the value put is the last of args, after
    // any index arguments. Throws EOleException when the object refuses the call (unknown name, wrong arguments,
    // a value it cannot take), EOleSysError when it can no longer answer at all.
    virtual TAutoVariant Invoke(TAutoCall kind, const QString &name, const TAutoArgs &args) = 0;
};
