#pragma once

// Calling an implementation in a test and keeping what it did: the result, or the class and
// message of what it raised. The messages are written out here rather than taken from the
// contract's constants, so that a changed message fails the tests instead of following along.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "scaledown/ScaleDown.h"
#include "support/Bitmaps.h"

// The exact class matters: the contract's failures are plain Exception, a row past the last met
// by ScanLine is EInvalidGraphicOperation.
enum class TErrorClass { Exception, InvalidGraphicOperation, Other };

struct TError {
    TErrorClass Class;
    std::string Message;
    bool operator==(const TError&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TError& Error)
{
    const char* names[] = {"Exception", "EInvalidGraphicOperation", "other class"};
    return Out << names[int(Error.Class)] << " \"" << Error.Message << "\"";
}

inline std::ostream& operator<<(std::ostream& Out, const std::optional<TError>& Error)
{
    if (!Error)
        return Out << "no exception";
    return Out << *Error;
}

inline const TError kOnlyPf32bit{TErrorClass::Exception, "Only pf32bit PixelFormat supported"};
inline const TError kScaleFactorTooSmall{TErrorClass::Exception, "ScaleFactor must be bigger than 1"};
inline const TError kDestinationTooSmall{TErrorClass::Exception, "Destination Bitmap to small"};
inline const TError kSrcRowOutOfRange{TErrorClass::Exception, "SrcRow out of range"};
inline const TError kSrcColOutOfRange{TErrorClass::Exception, "SrcCol out of range"};
inline const TError kScanLineOutOfRange{TErrorClass::InvalidGraphicOperation, "Scan line index out of range"};

// Runs Function; returns what it raised, or nothing and the result in Result.
inline std::optional<TError> CallCatching(TScaleDownFunction Function, const TBitmap& Source, float ScaleFactor,
                                          std::unique_ptr<TBitmap>* Result = nullptr)
{
    try {
        std::unique_ptr<TBitmap> result = Function(Source, ScaleFactor);
        if (Result != nullptr)
            *Result = std::move(result);
        return std::nullopt;
    } catch (const EInvalidGraphicOperation& e) {
        return TError{TErrorClass::InvalidGraphicOperation, e.Message()};
    } catch (const Exception& e) {
        return TError{typeid(e) == typeid(Exception) ? TErrorClass::Exception : TErrorClass::Other, e.Message()};
    } catch (const std::exception& e) {
        return TError{TErrorClass::Other, e.what()};
    }
}

// What one call gave, all of it: every byte of the result with its size, or what it raised.
struct TCallRecord {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bytes;
    std::optional<TError> Error;
    bool operator==(const TCallRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TCallRecord& Record)
{
    if (Record.Error)
        return Out << "raises " << *Record.Error;
    return Out << "a " << Record.Width << " x " << Record.Height << " result";
}

inline TCallRecord RecordCall(TScaleDownFunction Function, const TBitmap& Source, float ScaleFactor)
{
    TCallRecord record;
    std::unique_ptr<TBitmap> result;
    record.Error = CallCatching(Function, Source, ScaleFactor, &result);
    if (result) {
        record.Width = result->Width();
        record.Height = result->Height();
        record.Bytes = AllBytes(*result);
    }
    return record;
}
