// Errors of the program: every failure is an exception carrying its class name
// and a message. The error boxes show both, so the names are the ones players
// and testers see.
#pragma once

#include <QString>

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(QString message);

    /// The error class's name as shown in the fatal error box.
    virtual QString className() const { return QStringLiteral("Exception"); }
    const QString &message() const { return message_; }
    /// Where the error was raised; shown as the code location of a fatal error.
    const void *address() const { return address_; }
    const char *what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
    const void *address_;
};

#define POTERIN_DECLARE_ERROR(Name, Base)                                                          \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        QString className() const override { return QStringLiteral(#Name); }                       \
    }

POTERIN_DECLARE_ERROR(EConvertError, Exception);
POTERIN_DECLARE_ERROR(EStreamError, Exception);
POTERIN_DECLARE_ERROR(EFOpenError, EStreamError);
POTERIN_DECLARE_ERROR(EFCreateError, EStreamError);
POTERIN_DECLARE_ERROR(EWriteError, EStreamError);
POTERIN_DECLARE_ERROR(EInvalidGraphic, Exception);
POTERIN_DECLARE_ERROR(EMCIDeviceError, Exception);
POTERIN_DECLARE_ERROR(EHITimerError, Exception);

/// EFOpenError's message for a file that cannot be opened for reading:
/// "ファイル name は開けません", with the name as it was given.
QString cannotOpenFile(const QString &fileName);

/// A message as the error boxes show it: a full stop is appended unless the
/// message is empty or its last character sorts at or below ".".
QString withFullStop(const QString &message);
