#include <d_mqtt_target.h>
#include <d_result_export.h>
#include <d_result_forwarder.h>
#include <d_result_payload.h>
#include <d_result_store.h>
#include <mosquitto_broker.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

// Where wrench_host's results go, with real parts: an SQLite file, a
// mosquitto broker on a free loopback port, the host killed or the broker
// stopped in the middle of a listen.
class TstResultOutputs : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static QStringList listenArguments(int count) {
        return QString("--sim-tightenings %1 --sim-every 100 listen serialId=W1 --count %2")
            .arg(count + 4)
            .arg(count)
            .split(' ');
    }

    struct Outcome {
        int exitCode = -1;
        QByteArray output;
        QList<QJsonObject> lines;
        QString errors;
        double cpuSeconds = 0;
    };

    static double childrenCpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    static QList<QJsonObject> jsonLines(const QByteArray& output) {
        QList<QJsonObject> lines;
        for (const QByteArray& line : output.split('\n')) {
            if (!line.isEmpty()) {
                lines.append(QJsonDocument::fromJson(line).object());
            }
        }
        return lines;
    }

    static Outcome runHost(const QStringList& arguments) {
        QProcess host;
        Outcome outcome;
        const double cpuBefore = childrenCpuSeconds();
        host.start(WRENCH_HOST_FILE, arguments);
        if (!host.waitForFinished(30000)) {
            host.kill();
            host.waitForFinished();
        }
        outcome.cpuSeconds = childrenCpuSeconds() - cpuBefore;
        outcome.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
        outcome.output = host.readAllStandardOutput();
        outcome.lines = jsonLines(outcome.output);
        outcome.errors = QString::fromUtf8(host.readAllStandardError());
        return outcome;
    }

    static QList<QJsonObject> eventLines(const QList<QJsonObject>& lines) {
        QList<QJsonObject> events;
        for (const QJsonObject& line : lines) {
            if (line.value("result") == "eventData") {
                events.append(line);
            }
        }
        return events;
    }

    // The rows of a query, by the sqlite3 program: each row an object of its
    // columns, with SQLite's own types (text, number, null).
    static QJsonArray query(const QString& file, const QString& sql) {
        QProcess sqlite;
        sqlite.start("sqlite3", {"-json", file, sql});
        if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0) {
            qWarning("sqlite3 %s: %s%s", qPrintable(sql), qPrintable(sqlite.errorString()),
                     sqlite.readAllStandardError().constData());
        }
        return QJsonDocument::fromJson(sqlite.readAllStandardOutput()).array();
    }

    // The first column of the first row.
    static QJsonValue scalar(const QString& file, const QString& sql) {
        const QJsonObject row = query(file, sql).at(0).toObject();
        return row.isEmpty() ? QJsonValue() : *row.begin();
    }

    // The ids of the tightenings a subscriber printed ("TOPIC PAYLOAD"), in
    // the order they arrived.
    static QList<qint64> receivedIds(const QByteArray& output,
                                     QList<QJsonObject>* payloads = nullptr) {
        QList<qint64> ids;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("wrench/W1/tightening ")) {
                const QJsonObject payload =
                    QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
                ids.append(qint64(payload.value("id").toDouble()));
                if (payloads) {
                    payloads->append(payload);
                }
            }
        }
        return ids;
    }

    // mosquitto_sub on everything under "wrench/", with a session of its own
    // that outlives a restart of the broker; returns once it gets messages.
    static void startSubscriber(QProcess* subscriber, const MosquittoBroker& broker,
                                QByteArray* output) {
        subscriber->start("mosquitto_sub",
                          {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t",
                           "wrench/#", "-v", "-q", "1", "-c", "-i", "wrench-test"});
        QTRY_VERIFY_WITH_TIMEOUT(
            (QProcess::execute("mosquitto_pub",
                               {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t",
                                "wrench/probe", "-m", "up"}),
             (*output += subscriber->readAllStandardOutput()).contains("wrench/probe up")),
            10000);
    }

    static void verifyAllSent(const QString& store, int rows) {
        QCOMPARE(scalar(store, "SELECT count(*) FROM tightenings WHERE sentAt IS NOT NULL"), rows);
    }

    QString writeFile(const QString& name, const QByteArray& content,
                      QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                             QFileDevice::WriteOwner) const {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0 ||
            !file.setPermissions(permissions)) {
            qWarning("cannot write %s", qPrintable(file.fileName()));
        }
        return file.fileName();
    }

    static bool runQuietly(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(20000) && process.exitCode() == 0;
    }

    // A key and a certificate in PEM, NAME.key and NAME.crt: self-signed for
    // an authority, else signed by the authority issuer for subjectAltName.
    bool makeCertificate(const QString& name, const QString& issuer = {},
                         const QString& altName = {}) const {
        const QStringList key{
            "-newkey",    "ec",      "-pkeyopt",          "ec_paramgen_curve:prime256v1",
            "-nodes",     "-keyout", path(name + ".key"), "-subj",
            "/CN=" + name};
        if (issuer.isEmpty()) {
            return runQuietly("openssl", QStringList{"req", "-x509", "-days", "2"} + key +
                                             QStringList{"-out", path(name + ".crt")});
        }
        const QString extensions = writeFile(name + ".ext", "subjectAltName=" + altName.toUtf8());
        return runQuietly("openssl",
                          QStringList{"req"} + key + QStringList{"-out", path(name + ".csr")}) &&
               runQuietly("openssl",
                          {"x509", "-req", "-days", "2", "-in", path(name + ".csr"), "-CA",
                           path(issuer + ".crt"), "-CAkey", path(issuer + ".key"),
                           "-CAcreateserial", "-extfile", extensions, "-out", path(name + ".crt")});
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        if (MosquittoBroker::program().isEmpty()) {
            qWarning("mosquitto is not installed (./dev installs it): the broker tests skip");
        }
    }

    // Where a result goes on the broker ("address topic"), and a serial ID
    // that would not make one topic level; or why the URL is refused.
    void mqttTopics_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("serialId");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const char* url, const QString& serialId,
                            const char* expected) {
            QTest::newRow(name) << url << serialId << expected;
        };
        row("password in the URL", "mqtt://u:secret@broker", "",
            "--mqtt: give the user and password in --mqtt-credentials FILE, not in the URL");
        row("query", "mqtt://broker/wrench?qos=0", "",
            "--mqtt takes no query or fragment (\"mqtt://broker/wrench?qos=0\")");
        row("wildcard prefix", "mqtt://broker/a/+/b", "",
            "--mqtt: the topic prefix \"a/+/b\" holds a wildcard or an empty level");
        row("defaults", "mqtt://broker", "W1", "broker:1883 wrench/W1/tightening");
        row("port and prefix", "mqtt://127.0.0.1:1884/plant/line3/", "4711",
            "127.0.0.1:1884 plant/line3/4711/tightening");
        row("TLS, its default port", "mqtts://broker", "W1", "broker:8883 wrench/W1/tightening");
        row("separators and wildcards", "mqtt://broker", QString("a/b+#") + QChar(0),
            "broker:1883 wrench/a%2Fb%2B%23%00/tightening");
        row("escape, control bytes, blank", "mqtt://broker", "W 1%\x1b\x7f" + QString(QChar(0x85)),
            "broker:1883 wrench/W 1%25%1B%7F%C2%85/tightening");
        row("lone surrogate, not the replacement", "mqtt://broker",
            QString(QChar(0xD800)) + QChar(0xFFFD),
            "broker:1883 wrench/%ED%A0%80\uFFFD/tightening");
        row("empty serial ID", "mqtt://broker", "", "broker:1883 wrench/_/tightening");
        row("serial ID _", "mqtt://broker", "_", "broker:1883 wrench/%5F/tightening");
    }
    void mqttTopics() {
        QFETCH(QString, url);
        QFETCH(QString, serialId);
        DMqttTarget target;
        QString reason;
        const bool parsed = target.parse(url, &reason);
        QTEST(parsed ? target.address() + ' ' + target.topicFor(serialId) : reason, "expected");
    }

    // The user and password from a file only its owner may read; the TLS
    // files belong to an mqtts:// URL.
    void mqttCredentials_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("expected");
        const int owner = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QTest::newRow("owner only") << "mqtt://broker" << QByteArray("technician\ns3 cr=t\n")
                                    << owner << "technician s3 cr=t";
        QTest::newRow("CR LF, no password")
            << "mqtt://broker" << QByteArray("technician\r\n") << owner << "technician ";
        QTest::newRow("group may read")
            << "mqtt://broker" << QByteArray("technician\nsecret\n")
            << int(owner | QFileDevice::ReadGroup) << "may be read by others than its owner";
        QTest::newRow("others may read")
            << "mqtt://broker" << QByteArray("technician\nsecret\n")
            << int(owner | QFileDevice::ReadOther) << "may be read by others than its owner";
        QTest::newRow("no user") << "mqtt://broker" << QByteArray("\nsecret\n") << owner
                                 << "needs the user on its first line";
        QTest::newRow("TLS without an authority")
            << "mqtts://broker" << QByteArray("technician\n") << owner
            << "--mqtt mqtts://... needs --mqtt-cafile FILE";
    }
    void mqttCredentials() {
        QFETCH(QString, url);
        QFETCH(QByteArray, content);
        QFETCH(int, permissions);
        QFETCH(QString, expected);
        DMqttTarget target;
        QString reason;
        QVERIFY(target.parse(url, &reason));
        target.credentialsFile =
            writeFile("credentials", content, QFileDevice::Permissions(permissions));
        const bool complete = target.complete(&reason);
        QVERIFY2(complete ? target.user + ' ' + target.password == expected
                          : reason.contains(expected),
                 qPrintable(reason));
    }

    // A cell a spreadsheet reads back as it was, and never runs as a formula.
    void csvCells_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("cell");
        const auto row = [](const char* name, const QVariant& value, const char* cell) {
            QTest::newRow(name) << value << QByteArray(cell);
        };
        row("plain", "OK", "OK");
        row("comma", "1,5", "\"1,5\"");
        row("quote", "say \"hi\"", "\"say \"\"hi\"\"\"");
        row("line break", "a\rb", "\"a\rb\"");
        row("formula", "=1+2", "'=1+2");
        row("plus", "+1", "'+1");
        row("minus text", "-W1", "'-W1");
        row("at", "@SUM(A1)", "'@SUM(A1)");
        row("tab", "\tx", "'\tx");
        row("carriage return", "\r=1", "\"'\r=1\"");
        row("formula sign inside", "W=1", "W=1");
        row("negative number", -12.5, "-12.5");
        row("negative integer", qlonglong(-3), "-3");
        row("null", QVariant(), "");
    }
    void csvCells() {
        QFETCH(QVariant, value);
        QTEST(DResultExport::csvCell(value), "cell");
    }

    // Each result is a row with its values in typed columns, committed and
    // exported as it was printed.
    void storeKeepsEveryResult() {
        const QString store = path("kept.db");
        const Outcome outcome = runHost(QStringList{"--store", store} + listenArguments(3));
        QCOMPARE(outcome.exitCode, 0);
        const QList<QJsonObject> events = eventLines(outcome.lines);
        QCOMPARE(events.size(), 3);
        QCOMPARE(scalar(store, "PRAGMA journal_mode"), "wal");
        QCOMPARE(scalar(store, "PRAGMA user_version"), 2);
        QCOMPARE(QFileInfo(store).permissions() & 0x0777,
                 QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);

        const QStringList fields{"convertedTorque", "setpointTorque", "snugTorqueAngle",
                                 "timestamp",       "eventStatus",    "torqueUnit",
                                 "eventCountNo",    "presetNo"};
        const QJsonArray rows =
            query(store, "SELECT *, typeof(convertedTorque) || typeof(eventCountNo) AS types FROM "
                         "tightenings ORDER BY id");
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject row = rows[i].toObject();
            const QJsonObject value = events[i].value("value").toObject();
            QCOMPARE(row["id"], i + 1);
            QCOMPARE(row["serialId"], "W1");
            QCOMPARE(
                QDateTime::fromString(row["receivedAt"].toString(), Qt::ISODateWithMs),
                QDateTime::fromString(events[i].value("receivedAt").toString(), Qt::ISODateWithMs));
            QVERIFY(row["receivedAt"].toString().endsWith('Z'));
            QCOMPARE(QJsonDocument::fromJson(row["eventData"].toString().toUtf8()).object(), value);
            QVERIFY(row["sentAt"].isNull());
            for (const QString& field : fields) {
                QCOMPARE(row[field], value.value(field));
            }
            QCOMPARE(row["types"], "realinteger");
        }

        const Outcome jsonl = runHost({"export", "--store", store});
        QCOMPARE(jsonl.exitCode, 0);
        QCOMPARE(jsonl.lines.size(), 3);
        QCOMPARE(jsonl.lines[2].value("id"), 3);
        QCOMPARE(jsonl.lines[2].value("eventData"), events[2].value("value"));
        QVERIFY(jsonl.lines[2].value("sentAt").isNull());
        QCOMPARE(jsonl.lines[2].value("schemaVersion"), 2); // the broker's payload

        const QList<QByteArray> csvLines = runHost({"export", "--store", store, "--csv", "--since",
                                                    rows[1]["receivedAt"].toString()})
                                               .output.trimmed()
                                               .split('\n');
        QCOMPARE(csvLines.size(), 3);
        QVERIFY(csvLines[0].startsWith("id,serialId,receivedAt,convertedTorque,"));
        QVERIFY(csvLines[1].startsWith("2,W1," + rows[1]["receivedAt"].toString().toUtf8() + ','));
    }

    // A tightening that reaches the host again (here: the wrench refuses
    // every clear, so the second listen reads its record once more) is
    // kept once, in the store or, without one, in the run's memory; two
    // tightenings with one timestamp are two.
    void sameTighteningKeptOnce_data() {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<bool>("keepStore");
        QTest::addColumn<int>("printed");
        QTest::addColumn<int>("repeats");
        QTest::newRow("delivered again, store") << "refuseclear" << true << 1 << 1;
        QTest::newRow("delivered again, no store") << "refuseclear" << false << 1 << 1;
        QTest::newRow("one timestamp, other torques") << "sametime" << true << 3 << 0;
    }
    void sameTighteningKeptOnce() {
        QFETCH(QString, faults);
        QFETCH(bool, keepStore);
        QFETCH(int, printed);
        QFETCH(int, repeats);
        const QString script = path("twice.script");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("listenEventsData serialId=W1 --count 1\nlistenEventsData serialId=W1\n");
        file.close();
        const QString store = path(QString(QTest::currentDataTag()).replace(' ', '_') + ".db");
        QStringList arguments{"--sim-fault", faults, "--sim-tightenings", "3", "--sim-every", "100",
                              "script",      script};
        if (keepStore) {
            arguments = QStringList{"--store", store} + arguments;
        }
        QProcess host;
        host.start(WRENCH_HOST_FILE, arguments);
        QByteArray output;
        QString errors;
        QTRY_VERIFY_WITH_TIMEOUT(
            eventLines(jsonLines(output += host.readAllStandardOutput())).size() == printed &&
                (errors += host.readAllStandardError()).count("not stored again\n") == repeats,
            20000);
        host.terminate();
        QVERIFY(host.waitForFinished(10000));
        errors += host.readAllStandardError();
        QCOMPARE(host.exitCode(), 0);
        QCOMPARE(eventLines(jsonLines(output + host.readAllStandardOutput())).size(), printed);
        QCOMPARE(errors.count("W1: tightening already kept as row 1; not stored again\n"), repeats);
        QCOMPARE(errors.contains("listenEventsData: 1 tightening delivered again"), repeats == 1);
        if (keepStore) {
            QCOMPARE(scalar(store, "SELECT count(DISTINCT tighteningKey) || ' ' || count(*) || ' ' "
                                   "|| count(DISTINCT timestamp) FROM tightenings"),
                     QString("%1 %1 %2").arg(printed).arg(faults == "sametime" ? 1 : printed));
        }
    }

    // A file that is not a store of this version, a damaged store, or one
    // the host may not write is refused before the wrench is touched (exit
    // 2), by a listen and, unless it is only read-only, by export, and left
    // exactly as it was.
    void unusableFilesRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("another schema version")
            << "sql"
            << QByteArray("PRAGMA application_id=1465011779; PRAGMA user_version=3; "
                          "CREATE TABLE t(x);")
            << "is a result store of schema version 3; this wrench_host reads versions 1 to 2";
        QTest::newRow("another program's database")
            << "sql" << QByteArray("CREATE TABLE t(x);") << "is not a result store of wrench_host";
        QTest::newRow("not a database")
            << "text" << QByteArray("id,torque\n1,12.5\n") << "file is not a database";
        QTest::newRow("damaged store") << "damaged" << QByteArray() << "is damaged (";
        QTest::newRow("read-only store")
            << "read-only" << QByteArray() << "is read-only (mode 0444); it was left as it is";
    }
    void unusableFilesRefused() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString file = path(QString(QTest::currentDataTag()).replace(' ', '_'));
        if (kind == "sql") {
            QCOMPARE(QProcess::execute("sqlite3", {file, content}), 0);
        } else if (kind == "text") {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        } else {
            QCOMPARE(runHost(QStringList{"--store", file} + listenArguments(3)).exitCode, 0);
        }
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadWrite));
        if (kind == "damaged") {
            // A page in the middle of the file, past the schema's own.
            before.seek(before.size() / 2 / 4096 * 4096);
            before.write(QByteArray(64, '\x5a'));
            before.seek(0);
        }
        const QByteArray bytes = before.readAll();
        if (kind == "read-only") {
            QVERIFY(before.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }

        QList<QStringList> runs{QStringList{"--trace", "--store", file} + listenArguments(1)};
        if (kind != "read-only") {
            runs.append({"export", "--store", file});
        }
        for (const QStringList& arguments : runs) {
            const Outcome outcome = runHost(arguments);
            QCOMPARE(outcome.exitCode, 2);
            QVERIFY2(outcome.errors.contains(message), qPrintable(outcome.errors));
            QVERIFY2(!outcome.errors.contains(" > "), qPrintable(outcome.errors));
            QVERIFY(eventLines(outcome.lines).isEmpty());
        }
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        QVERIFY(QFileInfo(file + "-wal").size() == 0);
    }

    // A store of version 1 is upgraded in place: every row stays, each
    // tightening's first row gets its key, and a tightening taken now is
    // known by it.
    void versionOneUpgraded() {
        const QString file = path("version1.db");
        const QString row = "INSERT INTO tightenings (serialId, receivedAt, eventData) VALUES "
                            "('W1', 'now', '{\"convertedTorque\":%1,\"eventCountNo\":%2,"
                            "\"timestamp\":5}');";
        QCOMPARE(
            QProcess::execute(
                "sqlite3",
                {file, "PRAGMA application_id=1465011779; PRAGMA user_version=1;"
                       "CREATE TABLE tightenings (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "serialId TEXT NOT NULL, receivedAt TEXT NOT NULL, eventData TEXT NOT "
                       "NULL, sentAt TEXT, \"" +
                           DResultStore::fieldNames().join("\", \"") +
                           "\"); CREATE INDEX unsent ON tightenings (id) WHERE sentAt IS "
                           "NULL;" +
                           row.arg(10.2).arg(1) + row.arg(10.3).arg(2) + row.arg(10.2).arg(3)}),
            0);
        DResultStore store;
        QString error;
        QVERIFY2(store.open(file, &error), qPrintable(error));
        QCOMPARE(store.storeId().size(), 36);
        const QVariantMap again{{"convertedTorque", 10.2}, {"eventCountNo", 7}, {"timestamp", 5}};
        // At a listen's start, the newest row delivered again is a repeat;
        // later, a tightening that only looks the same is kept under the next key.
        const DResultSink::Taken taken = store.takeResult({"W1", QDateTime(), again, true});
        QCOMPARE(int(taken.outcome), int(DResultSink::Taken::Outcome::Repeat));
        QCOMPARE(taken.row, 3);
        QCOMPARE(store.takeResult({"W1", QDateTime(), again}).row, 4);
        QCOMPARE(int(store.takeResult({"W2", QDateTime(), again, true}).outcome),
                 int(DResultSink::Taken::Outcome::Kept));
        QCOMPARE(scalar(file, "SELECT substr(tighteningKey, 65) FROM tightenings WHERE id = 4"),
                 "-2");
        QByteArray payload;
        QVERIFY(store.forEach(
            {},
            [&](const DResultStore::Row& row) {
                payload = row.id == 4 ? DResultPayload::toJson(row, store.storeId()) : payload;
            },
            &error));
        QVERIFY2(payload.contains("-2\""), payload.constData()); // sent under its own key
        QCOMPARE(scalar(file,
                        "SELECT group_concat(row, ' ') || ' ' || (SELECT count(*) FROM store) "
                        "FROM (SELECT id || (tighteningKey IS NULL) AS row FROM tightenings "
                        "ORDER BY id)"),
                 "10 20 31 40 50 1");
        QCOMPARE(scalar(file, "PRAGMA user_version"), 2);

        // A store that cannot be read says so; it does not report an empty queue.
        QCOMPARE(QProcess::execute("sqlite3", {file, "ALTER TABLE tightenings RENAME TO gone"}), 0);
        QCOMPARE(store.unsentCount(&error), -1);
        error.clear();
        QVERIFY(store.unsent(0, 10, &error).isEmpty() && error.contains("no such table"));
    }

    // Several hosts creating one store at once: each one opens it, and the
    // store has one identity.
    void storeCreatedByManyAtOnce() {
        // A race: without the care it fails in about one round of three.
        for (int round = 0; round < 5; ++round) {
            const QString store = path(QString("many%1.db").arg(round));
            QList<QProcess*> hosts;
            for (int i = 0; i < 8; ++i) {
                hosts.append(new QProcess(this));
                hosts.last()->start(WRENCH_HOST_FILE, {"--store", store, "list"});
            }
            for (QProcess* host : hosts) {
                QVERIFY(host->waitForFinished(20000));
                QVERIFY2(host->exitCode() == 0, host->readAllStandardError().constData());
                delete host;
            }
            QCOMPARE(scalar(store, "SELECT count(*) || ' ' || length(min(id)) FROM store"), "1 36");
        }
    }

    // A result the store refuses (here a trigger stands in for a full disk)
    // is still printed, and the listen ends as failed even on its last
    // result, so that the wrench keeps what follows.
    void unstorableResultEndsListen() {
        const QString store = path("full.db");
        QCOMPARE(runHost({"--store", store, "list"}).exitCode, 0);
        QCOMPARE(QProcess::execute("sqlite3", {store, "CREATE TRIGGER full BEFORE INSERT ON "
                                                      "tightenings WHEN (SELECT count(*) FROM "
                                                      "tightenings) >= 1 BEGIN SELECT "
                                                      "RAISE(ABORT, 'disk full'); END"}),
                 0);
        const Outcome outcome = runHost(QStringList{"--store", store} + listenArguments(2));
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(eventLines(outcome.lines).size(), 2);
        QVERIFY2(outcome.errors.contains("listenEventsData: cannot store the result in " + store +
                                         ": disk full; the listen stops"),
                 qPrintable(outcome.errors));
        QCOMPARE(scalar(store, "SELECT count(*) FROM tightenings"), 1);
    }

    // SIGKILL in the middle of a listen: every printed result is in the
    // store, the file is sound, and the next run goes on after it. The
    // broker says the host is "offline" by its will.
    void killedHostLosesNothing() {
        if (MosquittoBroker::program().isEmpty()) {
            QSKIP("mosquitto is not installed");
        }
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.start(&error), qPrintable(error));
        QProcess subscriber;
        QByteArray received;
        startSubscriber(&subscriber, broker, &received);
        const QString store = path("killed.db");
        QProcess host;
        host.start(WRENCH_HOST_FILE,
                   QStringList{"--store", store, "--mqtt", broker.url()} + listenArguments(50));
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += host.readAllStandardOutput()).count('\n') >= 3, 20000);
        QTRY_VERIFY(
            (received += subscriber.readAllStandardOutput()).contains("wrench/W1/status online"));
        host.kill();
        QVERIFY(host.waitForFinished(10000));
        QTRY_VERIFY((received += subscriber.readAllStandardOutput())
                        .endsWith("wrench/W1/status offline\n"));
        subscriber.kill();
        subscriber.waitForFinished();
        output += host.readAllStandardOutput();
        const QList<QJsonObject> printed = eventLines(jsonLines(output));

        QCOMPARE(scalar(store, "PRAGMA integrity_check"), "ok");
        const QJsonArray rows = query(store, "SELECT eventData FROM tightenings ORDER BY id");
        QVERIFY(rows.size() >= printed.size() && rows.size() <= printed.size() + 1);
        for (int i = 0; i < printed.size(); ++i) {
            QCOMPARE(QJsonDocument::fromJson(rows[i]["eventData"].toString().toUtf8()).object(),
                     printed[i].value("value").toObject());
        }
        // Another seed: a new simulated wrench would make the same tightenings again.
        QCOMPARE(
            runHost(QStringList{"--store", store, "--seed", "2"} + listenArguments(1)).exitCode, 0);
        QCOMPARE(scalar(store, "SELECT max(id) FROM tightenings"), rows.size() + 1);
    }

    // Each result reaches the broker as it was printed, once, in order, and
    // is marked sent. Then the broker stops in the middle of the listen and
    // comes back: what was queued meanwhile goes out in order, nothing is
    // lost.
    void brokerOutage() {
        if (MosquittoBroker::program().isEmpty()) {
            QSKIP("mosquitto is not installed");
        }
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.start(&error), qPrintable(error));
        QProcess subscriber;
        QByteArray received;
        startSubscriber(&subscriber, broker, &received);

        const QString store = path("outage.db");
        QProcess host;
        host.start(WRENCH_HOST_FILE,
                   QStringList{"--store", store, "--mqtt", broker.url()} + listenArguments(6));
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT(
            receivedIds(received += subscriber.readAllStandardOutput()).size() >= 2, 20000);
        QList<QJsonObject> payloads;
        receivedIds(received, &payloads);
        subscriber.kill();
        subscriber.waitForFinished();
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(errors += host.readAllStandardError())
                                     .contains(QRegularExpression("[2-9] results queued")),
                                 20000);
        QVERIFY2(broker.start(&error), qPrintable(error));
        QProcess again;
        startSubscriber(&again, broker, &received);
        QVERIFY(host.waitForFinished(30000));
        errors += host.readAllStandardError();
        QCOMPARE(host.exitCode(), 0);
        for (const char* part :
             {"mqtt: connected to 127.0.0.1:%1", "mqtt: 127.0.0.1:%1: the connection was lost; ",
              "mqtt: back at 127.0.0.1:%1"}) {
            QVERIFY2(errors.contains(QString(part).arg(broker.port()).toUtf8()),
                     errors.constData());
        }
        const QList<QJsonObject> events = eventLines(jsonLines(host.readAllStandardOutput()));
        for (int i = 0; i < payloads.size(); ++i) {
            QCOMPARE(payloads[i].value("eventData"), events[i].value("value"));
            QCOMPARE(payloads[i].value("serialId"), "W1");
        }
        verifyAllSent(store, 6);

        // In order of first arrival; a row sent again on the new connection
        // carries its id.
        const auto firstArrivals = [&] {
            QList<qint64> ids;
            for (qint64 id : receivedIds(received += again.readAllStandardOutput())) {
                ids += ids.contains(id) ? QList<qint64>() : QList<qint64>{id};
            }
            return ids;
        };
        QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(), (QList<qint64>{1, 2, 3, 4, 5, 6}), 10000);
        again.kill();
        again.waitForFinished();
    }

    // A broker that cannot be reached or refuses the login: a clear message,
    // the results stay queued in the store, and the next run sends them
    // first. A login refused is not tried again and ends with exit 1, as
    // does a run without a store that leaves results unsent.
    void brokerUnreachable_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("keepStore");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("exitCode");
        const QString refused =
            ": the broker refused the connection (not authorized); not trying again: check the "
            "user, the password and the client id\n";
        QTest::newRow("wrong port") << QString() << true << ": Connection refused; " << 0;
        QTest::newRow("wrong password")
            << "allow_anonymous false\npassword_file %1" << true << refused << 1;
        QTest::newRow("client id refused") << "clientid_prefixes plant-" << true << refused << 1;
        QTest::newRow("wrong port, no store")
            << QString() << false
            << "the broker did not acknowledge 2 results; without --store, nothing keeps them "
               "after this run"
            << 1;
    }
    void brokerUnreachable() {
        QFETCH(QString, settings);
        QFETCH(bool, keepStore);
        QFETCH(QString, message);
        QFETCH(int, exitCode);
        if (MosquittoBroker::program().isEmpty()) {
            QSKIP("mosquitto is not installed");
        }
        MosquittoBroker refusing;
        QString error;
        QString url;
        if (!settings.isEmpty()) {
            const QString passwords = refusing.filePath("passwords");
            QCOMPARE(QProcess::execute("mosquitto_passwd",
                                       {"-b", "-c", passwords, "technician", "right"}),
                     0);
            QVERIFY2(refusing.start(&error, QString(settings).replace("%1", passwords)),
                     qPrintable(error));
            url = refusing.url();
        } else {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = QString("mqtt://127.0.0.1:%1/wrench").arg(closed.serverPort());
            closed.close();
        }
        const QString store = path(QString(QTest::currentDataTag()).replace(' ', '_') + ".db");
        // Quiet: the first failure is said, the retries are not.
        QStringList arguments{"--quiet", "--mqtt", url};
        if (keepStore) {
            arguments << "--store" << store;
        }
        qputenv("WRENCH_MQTT_USER", "technician");
        qputenv("WRENCH_MQTT_PASSWORD", "wrong");
        if (QTest::currentDataTag() == QLatin1String("client id refused")) {
            arguments << "--mqtt-client-id"
                      << "intruder";
        }
        const Outcome outcome = runHost(arguments + listenArguments(2));
        qunsetenv("WRENCH_MQTT_USER");
        qunsetenv("WRENCH_MQTT_PASSWORD");
        QCOMPARE(outcome.exitCode, exitCode);
        QVERIFY2(outcome.errors.count(message) == 1, qPrintable(outcome.errors));
        QCOMPARE(eventLines(outcome.lines).size(), 2);
        if (!keepStore) {
            return;
        }
        QVERIFY2(outcome.errors.contains("2 results stay queued in " + store),
                 qPrintable(outcome.errors));
        verifyAllSent(store, 0);

        MosquittoBroker broker;
        QVERIFY2(broker.start(&error), qPrintable(error));
        QProcess subscriber;
        QByteArray received;
        startSubscriber(&subscriber, broker, &received);
        const Outcome next = runHost({"--store", store, "--mqtt", broker.url(), "run",
                                      "checkConnectionWithSerial", "serialId=W1"});
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(next.errors, QString("wrench_host: mqtt: 2 results queued from an earlier run go "
                                      "out first\n"
                                      "wrench_host: mqtt: connected to 127.0.0.1:%1; 2 results "
                                      "queued\n")
                                  .arg(broker.port()));
        verifyAllSent(store, 2);
        QTRY_COMPARE(receivedIds(received += subscriber.readAllStandardOutput()),
                     (QList<qint64>{1, 2}));
        subscriber.kill();
        subscriber.waitForFinished();
    }

    // The broker refuses one result (here its topic, by an ACL) on a
    // connection that goes on: that row is marked refused, said once, and the
    // results after it arrive. The connection says "online", retained, and
    // "offline" at a clean end. Each payload names the store and carries the
    // units, the wrench's time and the tightening's key.
    void brokerRefusesOneResult() {
        if (MosquittoBroker::program().isEmpty()) {
            QSKIP("mosquitto is not installed");
        }
        const QString store = path("refused.db");
        QCOMPARE(runHost({"--store", store, "--sim-serial", "W9", "--sim-tightenings", "2",
                          "--sim-every", "100", "listen", "serialId=W9", "--count", "1"})
                     .exitCode,
                 0);
        MosquittoBroker broker;
        QFile acl(broker.filePath("acl"));
        QVERIFY(acl.open(QIODevice::WriteOnly));
        acl.write("topic read wrench/#\ntopic write wrench/W1/#\ntopic write wrench/probe\n");
        acl.close();
        QString error;
        QVERIFY2(broker.start(&error, "acl_file " + acl.fileName() + "\nlog_type notice"),
                 qPrintable(error));
        QProcess subscriber;
        QByteArray received;
        startSubscriber(&subscriber, broker, &received);

        const Outcome outcome =
            runHost(QStringList{"--store", store, "--mqtt", broker.url()} + listenArguments(2));
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.errors.count("mqtt: result 1 is not sent: the broker refused it (not "
                                      "authorized); it stays in the store, marked refused") == 1,
                 qPrintable(outcome.errors));
        QList<QJsonObject> payloads;
        QTRY_COMPARE(receivedIds(received += subscriber.readAllStandardOutput(), &payloads),
                     (QList<qint64>{2, 3}));
        QTRY_VERIFY(received.endsWith("wrench/W1/status offline\n"));
        QVERIFY(received.contains("wrench/W1/status online\n"));
        QCOMPARE(scalar(store, "SELECT group_concat(id) FROM tightenings WHERE sentAt IS NULL"),
                 "1");
        QCOMPARE(scalar(store, "SELECT refusal FROM tightenings WHERE id = 1"),
                 "the broker refused it (not authorized)");
        subscriber.kill();
        subscriber.waitForFinished();

        // The client id is the store's own on this host.
        QVERIFY(broker.log().contains(
            " as " +
            DResultForwarder::defaultClientId(payloads[0].value("storeId").toString()).toUtf8() +
            " (p5,"));
        const QList<QJsonObject> events = eventLines(outcome.lines);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject eventData = events[i].value("value").toObject();
            const QJsonObject& payload = payloads[i];
            QCOMPARE(payload.value("eventData").toObject(), eventData);
            QCOMPARE(payload.value("schemaVersion"), 2);
            QVERIFY(!QUuid::fromString(payload.value("storeId").toString()).isNull());
            QCOMPARE(payload.value("storeId"), payloads[0].value("storeId"));
            QCOMPARE(payload.value("units").toObject(),
                     (QJsonObject{{"angle", "deg"}, {"torque", eventData.value("torqueUnit")}}));
            QCOMPARE(payload.value("wrenchSeconds"), eventData.value("timestamp"));
            QCOMPARE(payload.value("wrenchTime").toString(),
                     QDateTime::fromSecsSinceEpoch(eventData.value("timestamp").toInt(), Qt::UTC)
                         .toString(Qt::ISODate));
            QCOMPARE(payload.value("tighteningKey").toString(),
                     DResultStore::tighteningKey("W1", eventData));
        }
    }

    // At the end of a listen a reconnect that is pending is tried once more
    // within the wait: a broker that is back by then gets every result.
    void brokerBackWithinWait() {
        if (MosquittoBroker::program().isEmpty()) {
            QSKIP("mosquitto is not installed");
        }
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.start(&error), qPrintable(error));
        broker.stop();
        const QString store = path("back.db");
        QProcess host;
        host.start(WRENCH_HOST_FILE,
                   QStringList{"--store", store, "--mqtt", broker.url()} + listenArguments(2));
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
            eventLines(jsonLines(output += host.readAllStandardOutput())).size() == 2, 20000);
        QVERIFY2(broker.start(&error), qPrintable(error));
        QVERIFY(host.waitForFinished(20000) || host.state() == QProcess::NotRunning);
        QCOMPARE(host.exitCode(), 0);
        verifyAllSent(store, 2);
    }

    // TLS with the broker's certificate and host name checked: a broker
    // whose certificate another authority signed, or that names another
    // host, is refused, said, and does not spin the CPU while it is tried.
    void tlsBroker_data() {
        QTest::addColumn<QString>("serverCertificate");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<bool>("clientCertificate");
        QTest::addColumn<QString>("message");
        QTest::newRow("checked") << "broker"
                                 << "ca" << false << QString();
        QTest::newRow("client certificate") << "broker"
                                            << "ca" << true << QString();
        QTest::newRow("another authority") << "broker"
                                           << "otherca" << false << ": the TLS handshake failed";
        QTest::newRow("another host name") << "elsewhere"
                                           << "ca" << false << ": the TLS handshake failed";
    }
    void tlsBroker() {
        QFETCH(QString, serverCertificate);
        QFETCH(QString, authority);
        QFETCH(bool, clientCertificate);
        QFETCH(QString, message);
        if (MosquittoBroker::program().isEmpty()) {
            QSKIP("mosquitto is not installed");
        }
        if (!QFile::exists(path("client.crt"))) {
            QVERIFY(makeCertificate("ca") && makeCertificate("otherca") &&
                    makeCertificate("broker", "ca", "IP:127.0.0.1") &&
                    makeCertificate("elsewhere", "ca", "DNS:elsewhere.invalid") &&
                    makeCertificate("client", "ca", "DNS:wrench-host"));
        }
        MosquittoBroker broker;
        QString error;
        QVERIFY2(
            broker.start(&error, QString("cafile %1\ncertfile %2\nkeyfile %3\n%4")
                                     .arg(path("ca.crt"), path(serverCertificate + ".crt"),
                                          path(serverCertificate + ".key"),
                                          clientCertificate ? "require_certificate true" : "")),
            qPrintable(error));
        const QString store = path(QString(QTest::currentDataTag()).replace(' ', '_') + ".db");
        QStringList arguments{
            "--store",       store,
            "--mqtt",        QString("mqtts://127.0.0.1:%1/wrench").arg(broker.port()),
            "--mqtt-cafile", path(authority + ".crt")};
        if (clientCertificate) {
            arguments << "--mqtt-cert" << path("client.crt") << "--mqtt-key" << path("client.key");
        }
        const Outcome outcome = runHost(arguments + listenArguments(1));
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.errors.contains(message), qPrintable(outcome.errors));
        verifyAllSent(store, message.isEmpty() ? 1 : 0);
        QVERIFY2(outcome.cpuSeconds < 1.5, qPrintable(QString::number(outcome.cpuSeconds)));
    }
};

QTEST_GUILESS_MAIN(TstResultOutputs)
#include "tst_result_outputs.moc"
