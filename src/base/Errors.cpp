/*
 * Stores an exception's text and origin, and words the messages.
 */
#include "base/Errors.h"

Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toStdString()),
      address_(__builtin_return_address(0))
{
}

QString cannotOpenFile(const QString &fileName)
{
    return QStringLiteral("ファイル %1 は開けません").arg(fileName);
}

QString withFullStop(const QString &message)
{
    // "Failed!" stays unchanged, as "!" sorts below the full stop.
    if (message.isEmpty() || message.back() <= QLatin1Char('.'))
        return message;
    return message + QLatin1Char('.');
}
