// SPDX-License-Identifier: GPL-3.0-or-later
// Finished games written to the database file on a thread of their own, so that a file that is
// slow, locked by another program or full never holds up play. A record that meets a lock waits
// and is tried again; a file deleted or replaced while the server runs is noticed before the
// next record is written, reported, and a new one started in its place. Records are read on the
// caller's thread, from a connection of its own.
#pragma once

#include "server/records/gamestore.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class RecordWriter final : public QObject, public RecordKeeper
{
    Q_OBJECT

public:
    // Takes over a store opened on a file (not ":memory:") to read from; nothing, with the
    // reason in error and the store left where it was, when the writing thread cannot open the
    // file too.
    static std::unique_ptr<RecordWriter> open(std::unique_ptr<GameStore>& store, QString* error);
    ~RecordWriter() override;

    std::optional<int> save(const pdn::Record& record) override;
    std::string failure() const override { return m_reader->failure(); }
    void keep(pdn::Record record, std::function<void(const KeepOutcome&)> done) override;
    std::vector<RecordSummary> latest(int count, std::string_view player, int skip = 0) override;
    std::optional<std::string> pdnText(int number) override;

    // Waits (at most the time given) until every record handed over is written or given up,
    // and tells their outcomes now: for the last records of a server going down.
    void finish(int milliseconds);

    // Where records that could not be written before the server went down are left, as PDN.
    QString unsavedPath() const { return m_path + u".unsaved.pdn"; }

Q_SIGNALS:
    // Outcomes were told (on the caller's thread): what they said waits to be sent.
    void told();
    // One line for the server's log.
    void journal(const QString& line);

private:
    struct Job
    {
        pdn::Record record;
        std::function<void(const KeepOutcome&)> done;
        bool toldWaiting = false;
    };
    struct Told
    {
        std::function<void(const KeepOutcome&)> done;
        KeepOutcome outcome;
    };

    explicit RecordWriter(QString path);
    void run();
    // Before a record is written: the file still the one opened? If not, a new one is opened
    // and the reason returned.
    std::string renewIfGone();
    void tell(Told told);
    void deliver();
    void leaveUnsaved(const std::deque<Job>& jobs);

    QString m_path;
    std::unique_ptr<GameStore> m_reader;      // the caller's thread's
    std::unique_ptr<GameStore> m_writer;      // the writing thread's
    bool m_renewReader = false;               // the file was renewed: read from the new one
    std::pair<quint64, quint64> m_identity{}; // the file's device and inode when opened

    std::mutex m_mutex;
    std::condition_variable m_wake;     // work, or the end
    std::condition_variable m_finished; // the queue is empty
    std::deque<Job> m_jobs;
    std::vector<Told> m_told;
    bool m_writing = false; // the front job is being written
    bool m_stopping = false;
    std::thread m_thread;
};
