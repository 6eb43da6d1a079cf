/*
 * Wraps IPv4 addresses and TCP descriptors in POSIX socket calls. CInSocket::Create opens a
 * descriptor with the family, type and protocol a subclass gives through GetSocketParams, while
 * Attach adopts a descriptor that Close will only forget, not close. CInStreamSocket keeps
 * connected and end-of-stream flags: Connect sets connected after a non-blocking connect waited
 * for with poll, Read clears it at end of stream or on error, and Write never changes it. Each
 * call loads the atomic descriptor afresh, so Shutdown from another thread reaches a socket
 * another thread is blocked on.
 */
#include "transport/CInSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace transport {
namespace {

constexpr int kMillisecondsPerSecond = 1000;
constexpr int kPollForever = -1;

// Waits until a non-blocking connect finishes; answers whether it succeeded.
bool FinishConnect(int fd, int timeoutSeconds) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLOUT;
    // Zero or a negative count waits without limit; 5 seconds becomes 5000 ms.
    const int timeoutMs = timeoutSeconds > 0 ? timeoutSeconds * kMillisecondsPerSecond : kPollForever;
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // Zero means the time-out passed and a negative value means poll failed; both count as a
    // failed connect.
    if (rc <= 0)
        return false;
    int error = 0;
    socklen_t len = sizeof(error);
    // Writability only says the connect finished; SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return false;
    return error == 0;
}

bool SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    // Only the O_NONBLOCK bit changes; the other status flags are kept.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, wanted) == 0;
}

} // namespace

CInAddr::CInAddr() {
    std::memset(&m_addr, 0, sizeof(m_addr));
    m_addr.sin_family = AF_INET;
}

CInAddr::CInAddr(const std::string& dottedHost, std::uint16_t port) : CInAddr() {
    m_addr.sin_port = htons(port);
    // inet_pton answers 1 only for a valid dotted address.
    if (::inet_pton(AF_INET, dottedHost.c_str(), &m_addr.sin_addr) != 1)
        m_addr.sin_addr.s_addr = INADDR_NONE;
}

std::string CInAddr::GetAddress() const {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &m_addr.sin_addr, text, sizeof(text)) == nullptr)
        return {};
    return text;
}

std::uint16_t CInAddr::GetPort() const {
    return ntohs(m_addr.sin_port);
}

CInSocket::~CInSocket() {
    Close();
}

bool CInSocket::Create() {
    // Any held descriptor counts as success, whether owned or attached.
    if (m_sockId.load() >= 0)
        return true;
    int params[3] = {};
    GetSocketParams(params);
    const int fd = ::socket(params[0], params[1] | SOCK_CLOEXEC, params[2]);
    if (fd < 0)
        return false;
    m_sockId.store(fd);
    // A descriptor opened here is owned, so Close will close it.
    m_bAttached.store(false);
    return true;
}

void CInSocket::Close() {
    // The exchange hands the descriptor to one caller only, so concurrent Close calls close it
    // once.
    const int fd = m_sockId.exchange(-1);
    // OnClose runs only for an owned descriptor, before it is shut down and closed.
    if (fd >= 0 && !m_bAttached.load()) {
        OnClose();
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    m_bAttached.store(false);
}

void CInSocket::Shutdown() {
    const int fd = m_sockId.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

bool CInSocket::Attach(int sockId) {
    int expected = -1;
    // Fails for a negative id or when a descriptor is already held, leaving the held one in place.
    if (sockId < 0 || !m_sockId.compare_exchange_strong(expected, sockId))
        return false;
    m_bAttached.store(true);
    return true;
}

bool CInSocket::Attach(CInSocket& other) {
    // Both objects now hold the same number; only this one marks it as attached.
    return Attach(other.GetSockId());
}

void CInSocket::Detach() {
    // Forgets the descriptor without closing it, even an owned one.
    m_sockId.store(-1);
    m_bAttached.store(false);
}

bool CInSocket::GetSockName(CInAddr& addr) const {
    const int fd = m_sockId.load();
    if (fd < 0)
        return false;
    socklen_t len = sizeof(sockaddr_in);
    return ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr.sockaddr()), &len) == 0;
}

CInStreamSocket::~CInStreamSocket() {
    Close();
}

void CInStreamSocket::GetSocketParams(int params[3]) const {
    params[0] = AF_INET;
    params[1] = SOCK_STREAM;
    params[2] = IPPROTO_TCP;
}

bool CInStreamSocket::Attach(int sockId) {
    if (!CInSocket::Attach(sockId))
        return false;
    m_bEof.store(false);
    m_bConnected.store(true);
    return true;
}

bool CInStreamSocket::Attach(CInSocket& other) {
    return Attach(other.GetSockId());
}

bool CInStreamSocket::Attach(CInStreamSocket& other) {
    if (!CInSocket::Attach(other.GetSockId()))
        return false;
    m_bEof.store(other.m_bEof.load());
    m_bConnected.store(other.m_bConnected.load());
    return true;
}

void CInStreamSocket::Detach() {
    CInSocket::Detach();
    m_bEof.store(false);
    m_bConnected.store(false);
}

void CInStreamSocket::OnClose() {
    m_bEof.store(false);
    m_bConnected.store(false);
}

bool CInStreamSocket::Connect(const CInAddr& addr) {
    const int fd = m_sockId.load();
    if (fd < 0)
        return false;
    // An already connected socket is not connected again.
    if (m_bConnected.load())
        return true;
    // A non-blocking connect waited for with poll: the process alarm would hit any thread, and
    // closing the descriptor from a signal handler does not stop a blocked connect on Linux.
    if (!SetBlocking(fd, false))
        return false;
    const auto* sa = reinterpret_cast<const struct sockaddr*>(&addr.sockaddr());
    bool ok = ::connect(fd, sa, sizeof(sockaddr_in)) == 0;
    // EINPROGRESS is the usual answer of a non-blocking connect; any other error leaves ok false.
    if (!ok && errno == EINPROGRESS)
        ok = FinishConnect(fd, m_nConnectTimeout.load());
    // Blocking mode is restored even after a failure, because Read and Write depend on blocking
    // calls.
    if (!SetBlocking(fd, true))
        ok = false;
    if (ok) {
        m_bEof.store(false);
        m_bConnected.store(true);
    }
    // A connected flag that was already true returned earlier, so on failure this answers false.
    return m_bConnected.load();
}

ssize_t CInStreamSocket::Read(void* buffer, std::size_t length) {
    const int fd = m_sockId.load();
    if (fd < 0 || !m_bConnected.load() || m_bEof.load())
        return -1;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t rc = ::recv(fd, out + done, length - done, 0);
        // Bytes already copied stay in the buffer and in the count, but the call still answers 0.
        if (rc == 0) {
            m_bEof.store(true);
            m_bConnected.store(false);
            return 0;
        }
        if (rc < 0 && errno == EINTR)
            continue; // a signal is not a broken link
        if (rc < 0) {
            m_bConnected.store(false);
            return -1;
        }
        done += static_cast<std::size_t>(rc);
        // Counting per recv lets BytesRead grow while a long read is still under way.
        m_nBytesRead.fetch_add(static_cast<std::uint64_t>(rc));
    }
    return static_cast<ssize_t>(length);
}

std::size_t CInStreamSocket::UnreadBytes() const {
    const int fd = m_sockId.load();
    int unread = 0;
    // Any failure of FIONREAD reads as nothing unread.
    if (fd < 0 || ::ioctl(fd, FIONREAD, &unread) != 0 || unread < 0)
        return 0;
    return static_cast<std::size_t>(unread);
}

ssize_t CInStreamSocket::Write(const void* buffer, std::size_t length) {
    const int fd = m_sockId.load();
    if (fd < 0 || !m_bConnected.load())
        return -1;
    // MSG_NOSIGNAL: a peer that has gone gives EPIPE here instead of a signal.
    return ::send(fd, buffer, length, MSG_NOSIGNAL);
}

ssize_t CInStreamSocket::Write(const void* first, std::size_t firstLength, const void* second,
                               std::size_t secondLength) {
    const int fd = m_sockId.load();
    if (fd < 0 || !m_bConnected.load())
        return -1;
    // The casts are needed only because iovec holds non-const pointers; sendmsg only reads the
    // pieces.
    iovec pieces[2] = {{const_cast<void*>(first), firstLength}, {const_cast<void*>(second), secondLength}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
    // As with the single Write, fewer bytes than both pieces together may be sent.
    return ::sendmsg(fd, &message, MSG_NOSIGNAL);
}

} // namespace transport
