#pragma once
// The one exception type of the system: a formatted message and a type name.
// Components throw nested subclasses (`exception`) that add no fields.

#include <cstdarg>
#include <string>

class Exception
{
public:
    static constexpr int kMaxFormatted = 10239; // printf-style messages are cut here

    Exception();
    explicit Exception(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    explicit Exception(const std::string &message);
    Exception(const Exception &) = default;
    Exception &operator=(const Exception &) = default;

    const char *c_str() const { return m.c_str(); }
    std::string str() const { return m; }
    std::string type() const { return t; }

protected:
    // Formats into the message exactly like the printf-style constructor.
    void init(const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
    void set_type(const std::string &type) { t = type; }

private:
    va_list *args = nullptr; // only meaningful while a constructor formats
    std::string m;
    std::string t;
};

// Reserved for processor faults translated into exceptions; never thrown here.
class SEHException : public Exception
{
public:
    using Exception::Exception;
    unsigned int GetCode() const { return 0; }
    void *GetAddr() const { return nullptr; }
    static void InitTranslator() {}
};

// Declares the nested `exception` class of a component: derives from
// Exception, adds no fields, formats like Exception.
#define EMS_DECLARE_EXCEPTION(Name)                                                                \
    class Name : public ::Exception                                                                \
    {                                                                                              \
    public:                                                                                        \
        Name() = default;                                                                          \
        explicit Name(const char *fmt, ...) __attribute__((format(printf, 2, 3)))                  \
        {                                                                                          \
            va_list ap;                                                                            \
            va_start(ap, fmt);                                                                     \
            init(fmt, ap);                                                                         \
            va_end(ap);                                                                            \
        }                                                                                          \
        Name(const Name &) = default;                                                              \
        Name &operator=(const Name &) = default;                                                   \
    }
