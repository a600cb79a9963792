// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM and SIGINT turned into a call on the event loop's thread.
#pragma once

#include <functional>

class QObject;

// The handler runs from the event loop once one of the signals has come; the context object
// owns what watches for them.
void onTermination(QObject* context, std::function<void()> handler);
