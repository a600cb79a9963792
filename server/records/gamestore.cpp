// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/records/gamestore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Each version's statements, in order: a database at version n runs those after it.
const char* const Migrations[] = {
    "CREATE TABLE games (id INTEGER PRIMARY KEY AUTOINCREMENT, white TEXT NOT NULL, "
    "black TEXT NOT NULL, result TEXT NOT NULL, played TEXT NOT NULL, pdn TEXT NOT NULL)",
    "CREATE INDEX games_white ON games (white COLLATE NOCASE);"
    "CREATE INDEX games_black ON games (black COLLATE NOCASE)",
    // How the game ended, as the record's Termination tag says it.
    "ALTER TABLE games ADD COLUMN ending TEXT NOT NULL DEFAULT ''",
};

QString connectionName()
{
    static std::atomic<int> next = 0;
    return u"dravelin-games-%1"_s.arg(next++);
}

bool exec(QSqlQuery& query, const QString& statement, QString* error)
{
    if (query.exec(statement))
        return true;
    if (error != nullptr)
        *error = query.lastError().text();
    return false;
}

} // namespace

QString GameStore::defaultPath()
{
    // XDG_DATA_HOME, or ~/.local/share, followed by the program's name.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           u"/dravelin-server/games.sqlite"_s;
}

std::unique_ptr<GameStore> GameStore::open(const QString& path, QString* error)
{
    if (path != u":memory:"_s) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder)) {
            *error = u"cannot create the folder %1"_s.arg(folder);
            return nullptr;
        }
    }
    std::unique_ptr<GameStore> store(new GameStore(connectionName()));
    QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_s, store->m_connection);
    if (!database.isValid()) {
        *error = u"the SQLite driver of Qt is not installed"_s;
        return nullptr;
    }
    database.setDatabaseName(path);
    store->m_path = path;
    if (!database.open()) {
        *error = database.lastError().text();
        return nullptr;
    }
    if (!store->migrate(error))
        return nullptr;
    return store;
}

GameStore::~GameStore()
{
    {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool GameStore::migrate(QString* error)
{
    QSqlDatabase database = QSqlDatabase::database(m_connection);
    QSqlQuery query(database);
    // A write-ahead log: a commit is on disk when it returns, and a process killed in the
    // middle of a write leaves the last committed state.
    if (!exec(query, u"PRAGMA journal_mode = WAL"_s, error) ||
        !exec(query, u"PRAGMA synchronous = NORMAL"_s, error) ||
        !exec(query, u"PRAGMA busy_timeout = 2000"_s, error) ||
        !exec(query, u"PRAGMA user_version"_s, error) || !query.next())
        return false;
    int version = query.value(0).toInt();
    const int latest = int(std::size(Migrations));
    if (version > latest) {
        *error =
            u"the database is of a newer version (%1) than this server knows (%2)"_s.arg(version)
                .arg(latest);
        return false;
    }
    // Writing to the file proves it can be written: a read-only one fails here, at start.
    if (!database.transaction()) {
        *error = database.lastError().text();
        return false;
    }
    for (; version < latest; ++version) {
        for (const QString& statement :
             QString::fromLatin1(Migrations[version]).split(u';', Qt::SkipEmptyParts)) {
            if (!exec(query, statement, error)) {
                database.rollback();
                return false;
            }
        }
    }
    if (!exec(query, u"PRAGMA user_version = %1"_s.arg(latest), error) || !database.commit()) {
        if (error != nullptr && error->isEmpty())
            *error = database.lastError().text();
        database.rollback();
        return false;
    }
    return true;
}

std::optional<int> GameStore::save(const pdn::Record& record)
{
    QSqlDatabase database = QSqlDatabase::database(m_connection);
    QSqlQuery query(database);
    query.prepare(u"INSERT INTO games (white, black, result, played, pdn, ending) "
                  "VALUES (?, ?, ?, ?, ?, ?)"_s);
    query.addBindValue(QString::fromStdString(record.tag("White")));
    query.addBindValue(QString::fromStdString(record.tag("Black")));
    query.addBindValue(QString::fromStdString(record.result));
    query.addBindValue(QString::fromStdString(record.tag("Date")));
    query.addBindValue(QString::fromStdString(pdn::write(record)));
    query.addBindValue(QString::fromStdString(record.tag("Termination")));
    const auto failed = [&](const QSqlError& error) {
        m_lastError = error.text();
        // SQLite's primary result codes SQLITE_BUSY and SQLITE_LOCKED, extended ones included.
        const int code = error.nativeErrorCode().toInt() & 0xff;
        m_lastBusy = code == 5 || code == 6;
        database.rollback();
        return std::nullopt;
    };
    if (!database.transaction())
        return failed(database.lastError());
    if (!query.exec())
        return failed(query.lastError());
    const int number = query.lastInsertId().toInt();
    if (!database.commit())
        return failed(database.lastError());
    m_lastBusy = false;
    return number;
}

void GameStore::setBusyTimeout(int milliseconds)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.exec(u"PRAGMA busy_timeout = %1"_s.arg(milliseconds));
}

void GameStore::checkpoint()
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
}

std::vector<RecordSummary> GameStore::latest(int count, std::string_view player, int skip)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (player.empty()) {
        query.prepare(u"SELECT id, white, black, result, played, ending FROM games "
                      "ORDER BY id DESC LIMIT ? OFFSET ?"_s);
    } else {
        query.prepare(u"SELECT id, white, black, result, played, ending FROM games "
                      "WHERE white = ? COLLATE NOCASE OR black = ? COLLATE NOCASE "
                      "ORDER BY id DESC LIMIT ? OFFSET ?"_s);
        const QString name = QString::fromStdString(std::string(player));
        query.addBindValue(name);
        query.addBindValue(name);
    }
    query.addBindValue(count);
    query.addBindValue(skip);
    std::vector<RecordSummary> list;
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return list;
    }
    while (query.next()) {
        list.push_back(
            {query.value(0).toInt(), query.value(1).toString().toStdString(),
             query.value(2).toString().toStdString(), query.value(3).toString().toStdString(),
             query.value(4).toString().toStdString(), query.value(5).toString().toStdString()});
    }
    return list;
}

std::optional<std::string> GameStore::pdnText(int number)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(u"SELECT pdn FROM games WHERE id = ?"_s);
    query.addBindValue(number);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toString().toStdString();
}

GameStore::ImportReport GameStore::importAll(std::string_view text)
{
    ImportReport report;
    const std::vector<std::string_view> games = pdn::splitGames(text);
    for (std::size_t i = 0; i < games.size(); ++i) {
        const int number = int(i) + 1;
        QString why;
        if (const std::optional<int> stored = import(games[i], &why))
            report.stored.emplace_back(number, *stored);
        else
            report.refused.emplace_back(number, why);
    }
    return report;
}

std::optional<int> GameStore::import(std::string_view text, QString* error)
{
    if (text.size() > pdn::MaxRecordBytes) {
        *error =
            u"the game is %1 bytes long, and games of at most %2 bytes are kept"_s.arg(text.size())
                .arg(pdn::MaxRecordBytes);
        return std::nullopt;
    }
    const pdn::ReadResult read = pdn::read(text);
    if (!read.ok) {
        *error = QString::fromStdString(read.error);
        return std::nullopt;
    }
    const std::optional<int> number = save(read.record);
    if (!number)
        *error = m_lastError;
    return number;
}

int GameStore::count() const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    return query.exec(u"SELECT COUNT(*) FROM games"_s) && query.next() ? query.value(0).toInt()
                                                                       : -1;
}

bool GameStore::isIntact() const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    return query.exec(u"PRAGMA integrity_check"_s) && query.next() &&
           query.value(0).toString() == u"ok"_s;
}
