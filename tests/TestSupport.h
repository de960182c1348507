// Helpers shared by the tests of every tier: readable failure messages for
// Qt's byte and text strings (gtest would print their memory), and test names
// made from the labels of case tables. Every test file that compares a
// QString or a QByteArray includes it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>

/// Bytes as an escaped string, so code page 932 and line breaks stay readable.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"';
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\') {
            *os << c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            *os << escaped;
        }
    }
    *os << '"';
}

/// Text as UTF-8.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

/// A label of a case table as a test name: letters and digits, '_' for the rest.
inline std::string testName(const char *label)
{
    std::string name = label;
    for (char &ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}
