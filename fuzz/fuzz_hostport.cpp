// SPDX-License-Identifier: GPL-3.0-or-later
// Reading host and port texts: any text gives a result or the socket layer's own exception,
// never a crash; nothing is looked up on the network (the lookup is a table here); a dotted
// address of four parts of at most 255 is read as its value.
#include "connection/wsocket/hostport.h"
#include "connection/wsocket/socketerror.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const HostLookup lookup = [](const QByteArray& name, quint32& address) {
        if (name == "localhost") {
            address = 0x7F000001u;
            return 0;
        }
        return int(WSAHOST_NOT_FOUND);
    };
    const QString trimmed = trimmedSocketText(text);
    if (trimmedSocketText(trimmed) != trimmed)
        std::abort();
    try {
        const quint32 address = WSocketResolveHost(trimmed, lookup);
        const QStringList parts = trimmed.split(u'.');
        if (parts.size() == 4 && trimmed != QStringLiteral("localhost")) {
            quint32 expected = 0;
            for (const QString& part : parts)
                expected = (expected << 8) | part.toUInt();
            if (address != expected)
                std::abort();
        }
    } catch (const ESocketException&) {
    }
    try {
        (void)WSocketResolvePort(trimmed);
    } catch (const ESocketException&) {
    }
    return 0;
}
