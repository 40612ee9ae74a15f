#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevanto::test {

// Root passes every file-mode check, so a mode-000 file or a mode-0500 folder means nothing to a test run
// as root. While one of these lives, the calling thread gives up the two capabilities that let it pass
// (reading and writing past the modes), and file modes hold for it as for any other user; they come back
// when it goes. For a user who doesn't have them it changes nothing. Use it only on the thread that does
// the file work (the unit tests run the file work inline).
class FileModesHold final {
public:
    FileModesHold()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FileModesHold()
    {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    FileModesHold(const FileModesHold&) = delete;
    FileModesHold& operator=(const FileModesHold&) = delete;

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
    bool m_changed = false;
};

} // namespace brevanto::test
