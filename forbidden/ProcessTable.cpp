#include "forbidden/ProcessTable.h"

#include "platform/Log.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace forbidden {
namespace {

constexpr std::int32_t kInitProcessID = 1;
// PF_KTHREAD in the per-task flags, the ninth field of /proc/<pid>/stat.
constexpr std::uint64_t kKernelThreadFlag = 0x00200000;
// Fields after the command name up to and including the flags: state, ppid, pgrp, session,
// tty_nr, tpgid, flags.
constexpr std::size_t kStatFieldsThroughFlags = 7;
constexpr std::size_t kStatParentField = 1;
constexpr std::size_t kStatSessionField = 3;
// The start time, in clock ticks after boot: field 22 of the file, the 20th after the name.
constexpr std::size_t kStatFieldsThroughStartTime = 20;
// Kernel threads of work queues show names of up to 64 bytes; anything longer is not the kernel's.
constexpr std::size_t kMaxListedNameBytes = 64;
// The fields needed from "stat" end well within this; the rest of the file is not read.
constexpr std::size_t kStatReadBytes = 512;
// "Uid:" is among the first lines of "status"; the file is some 1.5 KB in all.
constexpr std::size_t kStatusReadBytes = 4096;
// Process ids are below 2^22 (the kernel's pid_max limit), so at most 7 digits; allow 10 for int32.
constexpr std::size_t kMaxPidDigits = 10;

// Through syscall(2): the C library's own declarations of these two lack C++ linkage on this system.
int openPidfd(std::int32_t processID) {
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processID), 0U));
}

bool sendSigkill(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0U) == 0;
}

class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Reads up to `capacity` bytes of a file; answers the byte count, or -1 when it cannot be opened or
// read (the process ended meanwhile: the usual case, not worth a log line).
long readSmallFile(int dirFd, const char* path, char* buffer, std::size_t capacity) {
    UniqueFd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return -1;
    std::size_t used = 0;
    while (used < capacity) {
        ssize_t n = ::read(fd.get(), buffer + used, capacity - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    return static_cast<long>(used);
}

// A decimal process id with no sign, blank or excess digit, above 0 and within int32.
bool parseProcessID(std::string_view text, std::int32_t& processID) {
    if (text.empty() || text.size() > kMaxPidDigits)
        return false;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0 || value > INT32_MAX)
        return false;
    processID = static_cast<std::int32_t>(value);
    return true;
}

template <typename T>
bool parseUnsigned(std::string_view text, T& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "pid (name) state ppid pgrp session tty_nr tpgid flags ...". The name may hold blanks and
// parentheses, so it ends at the last ')' of the text: no later field can hold one.
bool parseStat(std::string_view text, std::int32_t expectedID, ProcessEntry& entry,
               std::uint64_t* startTime) {
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || open == 0)
        return false;
    std::int32_t processID = 0;
    if (!parseProcessID(text.substr(0, open - 1), processID) || text[open - 1] != ' ' ||
        processID != expectedID)
        return false;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    if (name.size() > kMaxListedNameBytes)
        return false;

    std::string_view rest = text.substr(close + 1);
    std::string_view fields[kStatFieldsThroughFlags];
    for (std::string_view& field : fields) {
        if (rest.empty() || rest.front() != ' ')
            return false;
        rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of(" \n");
        if (end == std::string_view::npos)
            return false; // cut off: the flags are not followed by another field
        field = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    std::uint64_t flags = 0;
    if (!parseUnsigned(fields[kStatFieldsThroughFlags - 1], flags))
        return false;
    // A parent or session field that does not parse leaves the link unknown, never the entry out.
    std::int32_t parentID = 0;
    std::int32_t sessionID = 0;
    if (!parseProcessID(fields[kStatParentField], parentID))
        parentID = 0;
    if (!parseProcessID(fields[kStatSessionField], sessionID))
        sessionID = 0;
    if (startTime) {
        // A start time that is missing or does not parse reads as 0: such an entry is then told
        // from a reused id by its /proc inode alone.
        *startTime = 0;
        std::string_view field;
        for (std::size_t index = kStatFieldsThroughFlags; index < kStatFieldsThroughStartTime; ++index) {
            if (rest.empty() || rest.front() != ' ') {
                field = {};
                break;
            }
            rest.remove_prefix(1);
            const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
            field = rest.substr(0, end);
            rest.remove_prefix(end);
        }
        if (!parseUnsigned(field, *startTime))
            *startTime = 0;
    }

    entry.processID = processID;
    entry.processName.assign(name);
    entry.kernelThread = (flags & kKernelThreadFlag) != 0;
    entry.parentID = parentID;
    entry.sessionID = sessionID;
    return true;
}

// "Uid:\treal\teffective\tsaved\tfilesystem": answers the effective user.
bool parseEffectiveUserID(std::string_view text, std::uint32_t& userID) {
    constexpr std::string_view kUidLabel = "Uid:";
    std::size_t at = text.starts_with(kUidLabel) ? 0 : text.find(std::string("\n").append(kUidLabel));
    if (at == std::string_view::npos)
        return false;
    if (at != 0)
        ++at;
    std::string_view line = text.substr(at + kUidLabel.size());
    line = line.substr(0, line.find('\n'));
    std::uint32_t ids[2] = {};
    for (std::uint32_t& id : ids) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return false;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        if (!parseUnsigned(line.substr(0, end), id))
            return false;
        line.remove_prefix(end);
    }
    userID = ids[1];
    return true;
}

} // namespace

LinuxProcessTable::LinuxProcessTable() : LinuxProcessTable(kDefaultProcRoot, ::geteuid()) {}

LinuxProcessTable::LinuxProcessTable(std::string procRoot, std::uint32_t userID)
    : m_procRoot(std::move(procRoot)), m_userID(userID) {}

std::int32_t LinuxProcessTable::selfProcessID() const {
    return static_cast<std::int32_t>(::getpid());
}

void LinuxProcessTable::noteMalformed(const char* pidText) const {
    // Once per table: the pass runs many times a second and one odd entry would flood the log.
    if (m_loggedMalformed)
        return;
    m_loggedMalformed = true;
    platform::logf("[ZQ]Process entry %s unreadable; such entries are skipped", pidText);
}

bool LinuxProcessTable::readStat(int procDirFd, const char* pidText, ProcessEntry& entry,
                                 std::uint64_t* startTime) const {
    std::int32_t processID = 0;
    if (!parseProcessID(pidText, processID))
        return false;
    ++m_statReads;
    char path[kMaxPidDigits + sizeof "/stat"];
    std::snprintf(path, sizeof path, "%s/stat", pidText);
    char buffer[kStatReadBytes];
    const long size = readSmallFile(procDirFd, path, buffer, sizeof buffer);
    if (size < 0)
        return false;
    if (!parseStat(std::string_view(buffer, static_cast<std::size_t>(size)), processID, entry, startTime)) {
        noteMalformed(pidText);
        return false;
    }
    return true;
}

LinuxProcessTable::~LinuxProcessTable() {
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

bool LinuxProcessTable::openRoot() {
    if (m_rootFd >= 0)
        return true;
    m_rootFd = ::open(m_procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0 && !m_loggedMalformed) {
        m_loggedMalformed = true;
        platform::logf("[ZQ]Process list unavailable: %s", std::strerror(errno));
    }
    return m_rootFd >= 0;
}

namespace {

// Each id has its own phase within the re-read period, from a hash of the id, and is read again at
// the first listing after each of its slots: the reads of a steady system stay spread over the
// listings, however the listings are timed, and none waits longer than a period and a listing.
double nextSlot(std::int32_t processID, double now, double period) {
    const std::uint32_t hash = static_cast<std::uint32_t>(processID) * 2654435761U;
    const double phase = period * static_cast<double>(hash >> 16) / 65536.0;
    return phase + (std::floor((now - phase) / period) + 1) * period;
}

} // namespace

bool LinuxProcessTable::refresh(const char* pidText, std::uint64_t inode, double now, bool isNew,
                                Known& known) {
    std::uint64_t startTime = 0;
    if (!readStat(m_rootFd, pidText, known.entry, &startTime))
        return false;
    // A first read, or another process under a known id: it is young from now. The ids of the
    // table's first listing were there before any pass and are not.
    if (isNew || startTime != known.startTime) {
        known.firstSeen = now;
        known.young = m_listing > 1 || !isNew;
        known.startTime = startTime;
    }
    if (known.young && now - known.firstSeen >= kYoungSeconds)
        known.young = false;
    known.inode = inode;
    known.nextRead = nextSlot(known.entry.processID, now, kRereadSeconds);
    return true;
}

bool LinuxProcessTable::isDue(std::int32_t processID, const Known& known, double now) const {
    return known.young || now >= known.nextRead || processID == selfProcessID();
}

void LinuxProcessTable::getBSDProcessListAsMutable(std::vector<ProcessEntry>& processes) {
    std::size_t count = 0;
    if (!openRoot()) {
        processes.clear();
        m_known.clear();
        m_listedIDs.clear();
        m_listedLinkCount = 0;
        return;
    }
    const double now = platform::monotonicNow();
    // Taken before the listing: a process that starts while the directory is read changes the
    // count after it, so the next pass lists again.
    struct stat rootStatus {};
    const std::uint64_t linkCount =
        ::fstat(m_rootFd, &rootStatus) == 0 ? static_cast<std::uint64_t>(rootStatus.st_nlink) : 0;
    if (linkCount != 0 && linkCount == m_listedLinkCount && now - m_listedAt < kListingAgeSeconds) {
        reuseListing(processes, now, count);
        processes.resize(count);
        return;
    }
    m_listedLinkCount = 0;
    if (::lseek(m_rootFd, 0, SEEK_SET) != 0) {
        processes.clear();
        m_known.clear();
        m_listedIDs.clear();
        return;
    }
    const bool whole = listDirectory(processes, now, count);
    processes.resize(count);
    // What a whole listing lacks has ended: never trust its kept name again. A listing cut short by
    // an error proves nothing about the ids it did not reach, and is not reused.
    if (whole) {
        std::erase_if(m_known, [this](const auto& item) { return item.second.listing != m_listing; });
        m_listedLinkCount = linkCount;
        m_listedAt = now;
    }
}

bool LinuxProcessTable::listDirectory(std::vector<ProcessEntry>& processes, double now, std::size_t& count) {
    // Some 300 processes' entries take about 9 KB: one read gives them all, the next one the end.
    constexpr std::size_t kListingBufferBytes = 65536;
    m_listingBuffer.resize(kListingBufferBytes);
    m_listedIDs.clear();
    ++m_listing;
    ++m_directoryListings;
    for (;;) {
        const ssize_t got = ::getdents64(m_rootFd, m_listingBuffer.data(), m_listingBuffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t at = 0; at < got;) {
            dirent64 item;
            // The record may not be aligned for dirent64 in the byte buffer: copy its fixed part.
            constexpr std::size_t kFixedBytes = offsetof(dirent64, d_name);
            std::memcpy(&item, m_listingBuffer.data() + at, kFixedBytes);
            const char* name = m_listingBuffer.data() + at + kFixedBytes;
            at += item.d_reclen;
            if (item.d_reclen == 0)
                break;
            std::int32_t processID = 0;
            if (!parseProcessID(name, processID))
                continue; // "self", "sys", "meminfo" and the like
            auto [it, isNew] = m_known.try_emplace(processID);
            Known& known = it->second;
            const bool replaced = !isNew && known.inode != item.d_ino;
            const bool due = isNew || replaced || isDue(processID, known, now);
            if (due && !refresh(name, item.d_ino, now, isNew || replaced, known)) {
                m_known.erase(it);
                continue;
            }
            known.listing = m_listing;
            m_listedIDs.push_back(processID);
            if (count == processes.size())
                processes.emplace_back();
            processes[count++] = known.entry;
        }
    }
}

void LinuxProcessTable::reuseListing(std::vector<ProcessEntry>& processes, double now, std::size_t& count) {
    std::size_t kept = 0;
    for (const std::int32_t processID : m_listedIDs) {
        const auto it = m_known.find(processID);
        if (it == m_known.end())
            continue;
        Known& known = it->second;
        if (isDue(processID, known, now)) {
            char pidText[kMaxPidDigits + 1];
            std::snprintf(pidText, sizeof pidText, "%d", static_cast<int>(processID));
            // Gone (or unreadable) since the listing: forgotten, so that a later listing reads the
            // id afresh. Another start time is a reused id, young from now.
            if (!refresh(pidText, known.inode, now, false, known)) {
                m_known.erase(it);
                continue;
            }
        }
        m_listedIDs[kept++] = processID;
        if (count == processes.size())
            processes.emplace_back();
        processes[count++] = known.entry;
    }
    m_listedIDs.resize(kept);
}

bool LinuxProcessTable::inspect(std::int32_t processID, ProcessEntry& entry,
                                std::uint32_t& effectiveUserID) const {
    UniqueFd root(::open(m_procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return false;
    char pidText[kMaxPidDigits + 1];
    std::snprintf(pidText, sizeof pidText, "%d", static_cast<int>(processID));
    if (!readStat(root.get(), pidText, entry))
        return false;
    char path[kMaxPidDigits + sizeof "/status"];
    std::snprintf(path, sizeof path, "%s/status", pidText);
    char buffer[kStatusReadBytes];
    const long size = readSmallFile(root.get(), path, buffer, sizeof buffer);
    if (size < 0)
        return false;
    if (!parseEffectiveUserID(std::string_view(buffer, static_cast<std::size_t>(size)), effectiveUserID)) {
        noteMalformed(pidText);
        return false;
    }
    return true;
}

bool LinuxProcessTable::killIfUnchanged(const ProcessEntry& listed) {
    if (listed.processID <= kInitProcessID || listed.processID == selfProcessID() || listed.kernelThread)
        return false;
    UniqueFd pidfd(openPidfd(listed.processID));
    if (!pidfd)
        return false; // ended since the listing
    ProcessEntry now;
    std::uint32_t owner = 0;
    if (!inspect(listed.processID, now, owner))
        return false;
    if (now.kernelThread || now.processName != listed.processName || owner != m_userID)
        return false;
    return sendSigkill(pidfd.get());
}

} // namespace forbidden
