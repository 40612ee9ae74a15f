#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <functional>
#include <optional>

namespace brevanto::test {

// One of the helper windows (ax_gtk_field.py, ax_qt_field.py) with a single text field, started and
// ended by the test; the window gets the input focus once it is shown.
class FieldApp {
public:
    FieldApp(const QString& script, const QStringList& args)
    {
        const QString dir = QStringLiteral(BREVANTO_FIELD_APPS);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), QStringList { dir + script } + args);
        if (!m_process.waitForStarted(5000))
            return;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && !m_process.canReadLine())
            m_process.waitForReadyRead(100);
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("READY ")))
            return;
        m_window = line.mid(6);
        focus();
    }

    ~FieldApp()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    FieldApp(const FieldApp&) = delete;
    FieldApp& operator=(const FieldApp&) = delete;

    [[nodiscard]] bool ready() const { return !m_window.isEmpty(); }
    // The field's text as the application itself holds it (not as accessibility reports it).
    [[nodiscard]] std::optional<QString> contents()
    {
        const QByteArray line = ask("?\n", "TEXT ");
        if (line.isEmpty())
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson("[" + line + "]");
        return doc.isArray() ? std::optional<QString>(doc.array().at(0).toString()) : std::nullopt;
    }
    // The caret's rectangle on the screen, as the application itself places it.
    [[nodiscard]] std::optional<QRect> caret()
    {
        const QList<QByteArray> words = ask("caret\n", "CARET ").split(' ');
        if (words.size() != 3)
            return std::nullopt;
        return QRect(words[0].toInt(), words[1].toInt(), 1, words[2].toInt());
    }
    // When the field's text last changed, in milliseconds since the epoch on the machine's clock (ax_qt_field.py).
    [[nodiscard]] std::optional<qint64> lastChange()
    {
        bool ok = false;
        const qint64 at = ask("changed\n", "CHANGED ").toLongLong(&ok);
        return ok ? std::optional(at) : std::nullopt;
    }
    // Puts the caret at the start of line `number` of a text edit, that line in the middle of the view
    // (ax_qt_field.py); true once it is there.
    bool moveToLine(int number)
    {
        return !ask(QByteArray("line ") + QByteArray::number(number) + '\n', "LINE ").isEmpty();
    }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] const QString& window() const { return m_window; }

    void focus() const { xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window }); }
    void type(const QString& text) const
    {
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("--window"),
            m_window, text });
    }
    void key(const QString& keys) const
    {
        xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
    }

    static void xdotool(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
    }

private:
    QByteArray ask(const QByteArray& question, const QByteArray& answer)
    {
        m_process.readAll();
        m_process.write(question);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(answer))
                    return line.mid(answer.size());
            }
            m_process.waitForReadyRead(100);
        }
        return {};
    }

    QProcess m_process;
    QString m_window;
};

// Qt 5 joins the accessibility bus only when the session publishes the bus on the root window.
inline bool qt5ReachesTheBus()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("AT_SPI_BUS") });
    xprop.waitForFinished(5000);
    return xprop.readAllStandardOutput().contains("unix:");
}

// Polls cond (with the event loop running) until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& cond, int timeoutMs = 8000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (cond())
            return true;
        QTest::qWait(50);
    }
    return cond();
}

} // namespace brevanto::test
