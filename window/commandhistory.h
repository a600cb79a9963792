// SPDX-License-Identifier: GPL-3.0-or-later
// The commands sent in this run, recalled with Up and Down in the command line. Memory only.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class CommandHistory
{
public:
    static constexpr qsizetype DefaultLimit = 500;

    explicit CommandHistory(qsizetype limit = DefaultLimit) : m_limit(limit) {}

    // A command that was sent; one equal to the newest is kept once. Ends any browsing.
    void add(const QString& command);

    // One step back from the text in the command line (the first step keeps that text as the
    // draft to come back to); nothing when already at the oldest.
    std::optional<QString> older(const QString& current);
    // One step forward; past the newest entry, the draft. Nothing when not browsing.
    std::optional<QString> newer();

    qsizetype size() const { return m_entries.size(); }
    const QStringList& entries() const { return m_entries; }

private:
    QStringList m_entries;
    qsizetype m_limit;
    qsizetype m_position = 0; // m_entries.size() when not browsing
    QString m_draft;
};
