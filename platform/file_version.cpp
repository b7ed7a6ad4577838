#include "platform/file_version.h"

#include "platform/version_info.h"

#include <QStringList>

QString FileVersionText(const QString& buildVersion)
{
    const QString text = buildVersion.trimmed();
    if (text.isEmpty())
        return QStringLiteral("unknown");
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 4)
        return text;
    QStringList numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        if (!ok || part.isEmpty() || n > 65535)
            return text;
        numbers << QString::number(n);
    }
    while (numbers.size() < 4)
        numbers << QStringLiteral("0");
    return numbers.join(QLatin1Char('.'));
}

QString BuildVersion() { return QStringLiteral(ZORVANE_BUILD_VERSION); }

QString LegalCopyright() { return QStringLiteral(ZORVANE_LEGAL_COPYRIGHT); }

QString ProgramVersionText() { return FileVersionText(BuildVersion()); }
