#pragma once

#include <exception>
#include <string>

// The general failure of the system: every check that fails raises this (or a subclass) with a
// fixed message text, and the commands and windows show or record that text.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : message_(std::move(Message)) {}

    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A bitmap operation asked for something the bitmap does not have (a row outside it).
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

// Text that does not hold a number in the expected format.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Memory for a bitmap (or another large block) could not be had.
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// A file could not be created, written or replaced.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};
