// The system side of the forbidden-program pass: lists every process with its kernel command name and
// ends one with SIGKILL. LinuxProcessTable reads /proc and signals through a pidfd. Called only from
// the thread that runs the pass (the capture queue); an instance is not shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace forbidden {

// One process as the kernel lists it.
struct ProcessEntry {
    std::int32_t processID = 0;
    // The kernel's short command name: at most 15 bytes for a user process (the kernel keeps 16 with
    // the terminating zero); only kernel threads show longer names.
    std::string processName;
    bool kernelThread = false;
    std::int32_t parentID = 0;  // 0 when unknown
    std::int32_t sessionID = 0; // the process id of its session's leader; 0 when unknown
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Fills `processes` with every process, in the order the kernel lists them; empty when the
    // listing fails. The vector is reused so that a pass allocates nothing once warmed up. A table
    // may give what it read of a process at an earlier listing (LinuxProcessTable: at most
    // kRereadSeconds earlier); killIfUnchanged never relies on it.
    virtual void getBSDProcessListAsMutable(std::vector<ProcessEntry>& processes) = 0;

    // The agent's own process id.
    virtual std::int32_t selfProcessID() const = 0;

    // Sends SIGKILL to the listed process when it still is what was listed. Answers true when the
    // signal was sent.
    virtual bool killIfUnchanged(const ProcessEntry& listed) = 0;
};

// The pass runs some 27 times a second, and reading every /proc/<pid>/stat each time costs far more
// than the pass's real work (a few milliseconds with 300 processes). So the table keeps what it read
// per process and lists the /proc directory only when the set of processes may have changed:
// - the link count of /proc is a constant plus the number of processes, so a listing is skipped
//   (the kept ids are used) while that count equals the one of the last whole listing and that
//   listing is younger than kListingAgeSeconds; an exit and a fork between two passes leave the
//   count as it was, and the age limit bounds how long the new process goes unseen;
// - a process id it has not seen, or whose directory entry changed (a reused id gets a new /proc
//   inode), is read at once, so a program started after the list is on is seen at the first listing;
// - a process first seen less than kYoungSeconds ago is read again at every listing: an exec, which
//   changes the name, usually follows soon after the fork;
// - every other process is read again every kRereadSeconds, the reads spread over the listings, so
//   that an exec of a long-running process into a forbidden name is seen within that time;
// - a read whose start time differs from the kept one is a new process under a reused id;
// - what is kept for an id goes as soon as a listing lacks it or a read of it fails, so a returning
//   id is read afresh.
// The agent's own entry is read at every listing (its parent and session decide what a pass spares).
// A kill never trusts the listing: killIfUnchanged reads the process again under a pidfd. Time is
// the main loop's clock (platform::monotonicNow), virtual in tests.
class LinuxProcessTable final : public ProcessTable {
public:
    static constexpr const char* kDefaultProcRoot = "/proc";
    static constexpr double kYoungSeconds = 1.0;
    // Below the 1 s within which an exec into a listed name must end, with room for the pass that
    // follows the slot; each slower pace reads fewer files a pass.
    static constexpr double kRereadSeconds = 0.8;
    // The longest a process started while another ended can go unlisted: a fraction of a second.
    static constexpr double kListingAgeSeconds = 0.25;

    // `procRoot` and `userID` are for tests: a crafted tree, or a user that owns nothing. The agent
    // uses /proc and its effective user.
    LinuxProcessTable();
    LinuxProcessTable(std::string procRoot, std::uint32_t userID);
    ~LinuxProcessTable() override;
    LinuxProcessTable(const LinuxProcessTable&) = delete;
    LinuxProcessTable& operator=(const LinuxProcessTable&) = delete;

    void getBSDProcessListAsMutable(std::vector<ProcessEntry>& processes) override;
    std::int32_t selfProcessID() const override;

    // Opens a pidfd first and only then reads the process again: the pidfd pins the process, so
    // when the id has been reused since the listing the re-read sees the new process (its name or
    // owner differs and nothing is sent), and when the listed process ended after the open the
    // signal goes to nobody. Never signals the agent, process 1, a kernel thread or a process whose
    // effective user is not the agent's.
    bool killIfUnchanged(const ProcessEntry& listed) override;

    // One process read afresh: name and kernel-thread flag from "stat", effective user from
    // "status". False when the process is gone or its files are unreadable.
    bool inspect(std::int32_t processID, ProcessEntry& entry, std::uint32_t& effectiveUserID) const;

    // How many "stat" files the listings have read so far (for tests and benchmarks).
    std::uint64_t statReads() const { return m_statReads; }
    // How many times the /proc directory has been read through (for tests and benchmarks).
    std::uint64_t directoryListings() const { return m_directoryListings; }

private:
    struct Known {
        ProcessEntry entry;
        std::uint64_t inode = 0;     // of /proc/<pid>, as the directory listing gives it
        std::uint64_t startTime = 0; // clock ticks after boot, the 22nd field of "stat"
        double firstSeen = 0;
        double nextRead = 0;
        bool young = false;
        std::uint32_t listing = 0; // the listing that last found the id
    };

    bool readStat(int procDirFd, const char* pidText, ProcessEntry& entry,
                  std::uint64_t* startTime = nullptr) const;
    void noteMalformed(const char* pidText) const;
    bool openRoot();
    // Reads one listed process into `known`; false when it is gone or unreadable.
    bool refresh(const char* pidText, std::uint64_t inode, double now, bool isNew, Known& known);
    // Lists /proc; false when the listing failed part way (what it found is still given).
    bool listDirectory(std::vector<ProcessEntry>& processes, double now, std::size_t& count);
    // Gives the ids of the last listing, reading again those that are due.
    void reuseListing(std::vector<ProcessEntry>& processes, double now, std::size_t& count);
    bool isDue(std::int32_t processID, const Known& known, double now) const;

    std::string m_procRoot;
    std::uint32_t m_userID;
    mutable bool m_loggedMalformed = false;
    mutable std::uint64_t m_statReads = 0;

    int m_rootFd = -1; // kept open and rewound: listing /proc then costs no open per pass
    std::vector<char> m_listingBuffer;
    std::unordered_map<std::int32_t, Known> m_known;
    std::uint32_t m_listing = 0;
    std::uint64_t m_directoryListings = 0;
    // The ids of the last whole listing in the kernel's order, the /proc link count before it and
    // when it was made; the count is 0 when no whole listing may be reused.
    std::vector<std::int32_t> m_listedIDs;
    std::uint64_t m_listedLinkCount = 0;
    double m_listedAt = 0;
};

} // namespace forbidden
