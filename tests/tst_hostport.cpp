// SPDX-License-Identifier: GPL-3.0-or-later
// How the host and port texts are read, and the socket error table.
#include "connection/wsocket/hostport.h"
#include "connection/wsocket/socketerror.h"

#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

class TestHostPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trimming_data();
    void trimming();
    void port_data();
    void port();
    void host_data();
    void host();
    void systemLookupOfLocalhost();
    void errorTexts_data();
    void errorTexts();
};

void TestHostPort::trimming_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blanks around") << u"  1234  "_s << u"1234"_s;
    QTest::newRow("tabs and control characters") << u"\t\x01host\r\n"_s << u"host"_s;
    QTest::newRow("inner blanks stay") << u" a b "_s << u"a b"_s;
    QTest::newRow("blank only") << u"   "_s << QString();
}

void TestHostPort::trimming()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QCOMPARE(trimmedSocketText(text), stored);
}

void TestHostPort::port_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");

    QTest::newRow("plain number") << u"1234"_s << 1234 << QString();
    QTest::newRow("digits then letters") << u"1234abc"_s << 1234 << QString();
    QTest::newRow("80 then letters") << u"80http"_s << 80 << QString();
    QTest::newRow("65536 keeps its low 16 bits") << u"65536"_s << 0 << QString();
    QTest::newRow("70000 keeps its low 16 bits") << u"70000"_s << 4464 << QString();
    QTest::newRow("a long run of digits") << u"4294967297"_s << 1 << QString();
    QTest::newRow("service name") << u"http"_s << 80 << QString();
    QTest::newRow("unknown service name")
        << u"nosuchservice"_s << -1
        << u"WSocketResolvePort: Cannot convert port 'nosuchservice', Error #11004"_s;
    QTest::newRow("31 characters is still a port") << QString(31, u'1') << 29127 << QString();
    QTest::newRow("32 characters is invalid")
        << QString(32, u'1') << -1 << u"WSocketResolvePort: Invalid Port."_s;
}

void TestHostPort::port()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(QString, error);
    try {
        const quint16 resolved = WSocketResolvePort(text);
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE(int(resolved), port);
    } catch (const ESocketException& e) {
        QCOMPARE(e.message(), error);
    }
}

void TestHostPort::host_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QString>("error");

    QTest::newRow("dotted address") << u"127.0.0.1"_s << 0x7F000001u << QString();
    QTest::newRow("dotted address, parts of 255") << u"10.255.0.255"_s << 0x0AFF00FFu << QString();
    QTest::newRow("dotted, a part of four digits worth 1")
        << u"1.2.3.0001"_s << 0x01020301u << QString();
    QTest::newRow("dotted, loopback with a long last part")
        << u"127.0.0.0001"_s << 0x7F000001u << QString();
    QTest::newRow("dotted, leading zeros are decimal")
        << u"010.0.0.1"_s << 0x0A000001u << QString();
    QTest::newRow("dotted, a part above 255")
        << u"1.2.3.256"_s << 0u << u"WSocketResolveHost: '1.2.3.256' Invalid IP address."_s;
    QTest::newRow("dotted, a long part above 255")
        << u"1.2.3.00000000000000000000256"_s << 0u
        << u"WSocketResolveHost: '1.2.3.00000000000000000000256' Invalid IP address."_s;
    QTest::newRow("dotted, a part too big for any integer")
        << u"1.2.3.99999999999999999999"_s << 0u
        << u"WSocketResolveHost: '1.2.3.99999999999999999999' Invalid IP address."_s;
    QTest::newRow("dotted, an empty part")
        << u"1..3.4"_s << 0u << u"WSocketResolveHost: '1..3.4' Invalid IP address."_s;
    QTest::newRow("dotted, an empty last part")
        << u"1.2.3."_s << 0u << u"WSocketResolveHost: '1.2.3.' Invalid IP address."_s;
    QTest::newRow("a name the lookup finds") << u"gameserver"_s << 0x7F000002u << QString();
    QTest::newRow("unknown host name")
        << u"no-such-host.invalid"_s << 0u
        << u"WSocketResolveHost: Cannot convert host address 'no-such-host.invalid', "
           "Error #11001"_s;
    QTest::newRow("256 characters is still a name")
        << QString(256, u'a') << 0u
        << u"WSocketResolveHost: Cannot convert host address '"_s + QString(256, u'a') +
               u"', Error #11001"_s;
    QTest::newRow("257 characters is invalid")
        << QString(257, u'a') << 0u
        << u"WSocketResolveHost: '"_s + QString(257, u'a') + u"' Invalid Hostname."_s;
}

void TestHostPort::host()
{
    QFETCH(QString, text);
    QFETCH(quint32, address);
    QFETCH(QString, error);
    QStringList lookedUp;
    // Nothing here asks the machine's resolver: one name is known, every other one is not.
    const HostLookup lookup = [&](const QByteArray& name, quint32& found) {
        lookedUp.append(QString::fromLatin1(name));
        if (name != "gameserver")
            return int(WSAHOST_NOT_FOUND);
        found = 0x7F000002u;
        return 0;
    };
    try {
        const quint32 resolved = WSocketResolveHost(text, lookup);
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE(resolved, address);
    } catch (const ESocketException& e) {
        QCOMPARE(e.message(), error);
    }
    // A dotted address is never looked up.
    if (text.count(u'.') == 3 && !text.contains(u'-'))
        QCOMPARE(lookedUp, QStringList());
}

void TestHostPort::systemLookupOfLocalhost()
{
    // The one real lookup: "localhost" is answered by the machine itself.
    QCOMPARE(WSocketResolveHost(u"localhost"_s), 0x7F000001u);
}

void TestHostPort::errorTexts_data()
{
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << ECONNREFUSED << 10061 << u"Connection refused"_s;
    QTest::newRow("reset") << ECONNRESET << 10054 << u"Connection reset by peer"_s;
    QTest::newRow("address not available") << EADDRNOTAVAIL << 10049 << u"Address not available"_s;
    QTest::newRow("timed out") << ETIMEDOUT << 10060 << u"Connection timed out"_s;
    QTest::newRow("unreachable") << ENETUNREACH << 10051 << u"Network is unreachable"_s;
    QTest::newRow("broken pipe is an aborted connection")
        << EPIPE << 10053 << u"Connection aborted"_s;
    QTest::newRow("no WinSock counterpart") << EDOM << EDOM << u"Not a WinSock error"_s;
}

void TestHostPort::errorTexts()
{
    QFETCH(int, errnoValue);
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(winSockErrorFromErrno(errnoValue), error);
    QCOMPARE(WSocketErrorDesc(error), text);
    QCOMPARE(socketCallErrorMessage(error, u"Connect"_s),
             u"Error "_s + QString::number(error) + u" in function Connect\r\n"_s + text);
}

QTEST_APPLESS_MAIN(TestHostPort)
#include "tst_hostport.moc"
