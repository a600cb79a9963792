// SPDX-License-Identifier: GPL-3.0-or-later
// WinSock-style socket error numbers, their texts, and the exception the socket layer raises.
#pragma once

#include <QString>

#include <exception>

// Error numbers shown to the user are WinSock's, so that messages read the same everywhere.
enum WinSockError : int {
    WSAEINTR = 10004,
    WSAEINVAL = 10022,
    WSAENOTSOCK = 10038,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOTCONN = 10057,
    WSAECONNREFUSED = 10061,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The fixed text of an error number; "Not a WinSock error" for numbers outside the table.
QString WSocketErrorDesc(int error);

// Maps an errno value of a socket call to its WinSock number.
int winSockErrorFromErrno(int errnoValue);

// Maps a getaddrinfo() result code to its WinSock number.
int winSockErrorFromResolver(int eaiCode);

// A write that failed with one of these means the connection is gone.
bool isLostConnectionError(int error);

// "Error <n> in function <call>" CR LF <error text>
QString socketCallErrorMessage(int error, const QString& call);

class ESocketException final : public std::exception
{
public:
    explicit ESocketException(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
