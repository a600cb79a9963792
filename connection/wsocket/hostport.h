// SPDX-License-Identifier: GPL-3.0-or-later
// How the socket reads the host and port texts typed in the window.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The text without leading and trailing characters of code 0 to 32.
QString trimmedSocketText(const QString& text);

// A leading run of digits is a port number (low 16 bits, no range check); any other text is a
// TCP service name. Raises ESocketException when the text cannot be a port.
quint16 WSocketResolvePort(const QString& port);

// Looks a host name up: returns 0 and sets the first IPv4 address (host byte order), or returns
// the WinSock error number of the failure.
using HostLookup = std::function<int(const QByteArray& name, quint32& address)>;

// The machine's resolver (this blocks).
int systemHostLookup(const QByteArray& name, quint32& address);

// A dotted numeric address is taken as it is; any other text is looked up as a host name and
// its first IPv4 address is used. Returns the address in host byte order. Raises
// ESocketException when the text names no address.
quint32 WSocketResolveHost(const QString& host, const HostLookup& lookup = systemHostLookup);
