// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostport.h"

#include "socketerror.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

// Three dots and nothing but digits between them: meant as a numeric address.
bool looksDotted(const QString& host)
{
    if (host.count(u'.') != 3)
        return false;
    for (QChar c : host) {
        if (c != u'.' && !(c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

// Four decimal parts of at most 255 each; leading zeros do not count against a part.
bool parseDotted(const QString& host, quint32& address)
{
    const QStringList parts = host.split(u'.');
    address = 0;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return false;
        int value = 0;
        for (QChar digit : part) {
            value = value * 10 + (digit.unicode() - u'0');
            if (value > 255)
                return false;
        }
        address = (address << 8) | quint32(value);
    }
    return true;
}

} // namespace

QString trimmedSocketText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

quint16 WSocketResolvePort(const QString& port)
{
    if (port.size() >= 32)
        throw ESocketException(u"WSocketResolvePort: Invalid Port."_s);

    if (!port.isEmpty() && port.at(0) >= u'0' && port.at(0) <= u'9') {
        // Only the low 16 bits of the number count: 65536 is 0, 70000 is 4464.
        quint32 value = 0;
        for (qsizetype i = 0; i < port.size() && port.at(i) >= u'0' && port.at(i) <= u'9'; ++i)
            value = (value * 10 + quint32(port.at(i).unicode() - u'0')) & 0xFFFF;
        return quint16(value);
    }

    const QByteArray name = port.toLatin1();
    servent entry{};
    servent* result = nullptr;
    std::array<char, 1024> scratch{};
    if (getservbyname_r(name.constData(), "tcp", &entry, scratch.data(), scratch.size(), &result) ==
            0 &&
        result != nullptr)
        return ntohs(quint16(result->s_port));

    throw ESocketException(u"WSocketResolvePort: Cannot convert port '"_s + port + u"', Error #"_s +
                           QString::number(WSANO_DATA));
}

int systemHostLookup(const QByteArray& name, quint32& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0)
        return winSockErrorFromResolver(rc);
    if (found == nullptr)
        return WSANO_DATA;
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return 0;
}

quint32 WSocketResolveHost(const QString& host, const HostLookup& lookup)
{
    if (host.size() > 256)
        throw ESocketException(u"WSocketResolveHost: '"_s + host + u"' Invalid Hostname."_s);

    quint32 address = 0;
    if (looksDotted(host)) {
        if (!parseDotted(host, address))
            throw ESocketException(u"WSocketResolveHost: '"_s + host + u"' Invalid IP address."_s);
        return address;
    }

    const int error = lookup(host.toLatin1(), address);
    if (error != 0)
        throw ESocketException(u"WSocketResolveHost: Cannot convert host address '"_s + host +
                               u"', Error #"_s + QString::number(error));
    return address;
}
