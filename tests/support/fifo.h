#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brevanto::test {

// A FIFO made where one of our files belongs. A reader that opens it the ordinary way waits for a writer for
// ever; so that a test of such a reader fails instead of hanging, the FIFO is opened from the other side (both
// ends, then closed) once the bound has passed while the FIFO still lives: the waiting reader then reads an
// empty file, a waiting writer loses its line.
class Fifo final {
public:
    explicit Fifo(QString path, std::chrono::seconds bound = std::chrono::seconds(20)) : m_path(std::move(path))
    {
        m_made = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
        if (!m_made)
            return;
        m_watch = std::thread([this, bound] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, bound, [this] { return m_stopping; }))
                return;
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~Fifo()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_done.notify_all();
        if (m_watch.joinable())
            m_watch.join();
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    [[nodiscard]] bool made() const { return m_made; }

private:
    QString m_path;
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stopping = false;
    std::thread m_watch;
};

} // namespace brevanto::test
