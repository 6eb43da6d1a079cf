/*
 * Implements the StudentClient's life cycle, its link handling, draw-sequence state, encoder,
 * notification posting, window-event handlers and the process-wide client slot. create builds the
 * client, and init then makes and opens only the link that sessionLink() names, without connecting
 * it; connectToServer or connectToRelayServer connects it and starts its threads. Observers are
 * added after the link exists and reach the client only through a weak pointer, so they never keep
 * it alive between deliveries. setGStudentClient swaps the global slot and tears down the client
 * it replaces, which removes its observers and closes its links.
 */
#include "client/StudentClient.h"

#include "client/ClientEvents.h"
#include "client/CommandCatalogue.h"
#include "client/CommandText.h"
#include "client/GlobalConfig.h"
#include "client/PeerAddress.h"
#include "client/SettingsKeys.h"
#include "client/StudentSessionInfo.h"
#include "platform/Log.h"
#include "platform/Screens.h"
#include "transport/PacketBuilder.h"
#include "transport/PacketCodec.h"

#include <cstdio>
#include <utility>

namespace client {
namespace {

// The factory and its mutex are function-local statics, made on first use. This lock guards only
// the process-wide factory; each client's encoder has its own m_encoderLock.
std::mutex& encoderFactoryLock() {
    static std::mutex lock;
    return lock;
}
StudentClient::EncoderFactory& encoderFactory() {
    static StudentClient::EncoderFactory factory;
    return factory;
}

} // namespace

// init runs after construction because registerObservers needs weak_from_this, which is empty
// until a shared_ptr owns the object.
std::shared_ptr<StudentClient> StudentClient::create(platform::NotificationCenter& center) {
    auto client = std::make_shared<StudentClient>(CreateTag{}, center);
    client->init();
    return client;
}

StudentClient::StudentClient(CreateTag, platform::NotificationCenter& center)
    : m_pNotificationCenter(center), m_shared(platform::UserDefaults::suite()), m_observers(center) {}

// Runs teardown as well; if teardown has already run, m_bTornDown makes this call do nothing.
StudentClient::~StudentClient() {
    teardown();
}

// Only one of the two links is ever made, chosen by sessionLink(), so the other pointer stays
// empty for the client's whole life.
void StudentClient::init() {
    settings::registerMemoryOnlyKeys();
    if (sessionLink() == Link::Relay)
        connectionRelayInit();
    else
        connectionInit();
    // Observers come after the link exists: each link handler listens to its own link only, so a
    // packet of another link (a login-time link still winding down) is never handled here.
    registerObservers();
}

// exchange lets only the first call through. The link pointers are copied under the lock and
// closed after it is released. They stay set, so the accessors still return the closed links.
void StudentClient::teardown() {
    if (m_bTornDown.exchange(true))
        return;
    m_observers.removeAll();
    std::shared_ptr<transport::TCPServerClient> direct;
    std::shared_ptr<transport::TCP_RelayServerConn> relay;
    {
        std::lock_guard lock(m_linkLock);
        direct = m_pMVConn;
        relay = m_pRelayConn;
    }
    if (direct)
        direct->Close();
    if (relay)
        relay->Close();
}

// The link shares m_screenLimits, so the limits the handlers store reach its parser. Session info
// is filled from settings with defaults; the connect port copies the server port and is what
// connectToServer dials.
void StudentClient::connectionInit() {
    auto link = transport::TCPServerClient::create(m_pNotificationCenter);
    link->Open();
    link->SetScreenLimits(m_screenLimits);
    {
        std::lock_guard lock(m_linkLock);
        m_pMVConn = link;
    }
    StudentSessionInfo& info = gStudentSessionInfo();
    fillStudentIdentity(info);
    info.m_szServerIp.set(m_shared->string(settings::kServerIp).value_or(settings::kDefaultServerIp));
    info.m_szServerPort.set(m_shared->string(settings::kServerPort).value_or(settings::kDefaultServerPort));
    info.m_szAlias.set(m_shared->string(settings::kAlias).value_or(settings::kDefaultAlias));
    info.m_nInputSlot.store(parseInt32(m_shared->stringValue(settings::kSlot)));
    info.m_szConnectPort.set(info.m_szServerPort.get());
    link->SetConnectTimeout(kDirectConnectTimeoutSeconds);
}

void StudentClient::connectionRelayInit() {
    auto link = transport::TCP_RelayServerConn::create(m_pNotificationCenter);
    link->Open();
    link->SetScreenLimits(m_screenLimits);
    {
        std::lock_guard lock(m_linkLock);
        m_pRelayConn = link;
    }
    link->SetConnectTimeout(kRelayConnectTimeoutSeconds);
    link->setTeacherId(GlobalConfig::shared().strTeacherId());
}

// Each refusal closes the direct link and records why. Success clears the reason with
// failConnect({}), whose false result is ignored, and then starts the receive thread before the
// request thread.
bool StudentClient::connectToServer() {
    auto link = getMVConn();
    if (!link)
        return failConnect("this session has no direct link");
    auto host = m_shared->string(settings::kServerIp);
    int port = gStudentSessionInfo().m_szConnectPort.intValue();
    if (!host) {
        platform::logf("[ZQ]No teacher address stored; not connecting");
        link->Close();
        return failConnect("no teacher address stored");
    }
    if (!isConnectableAddress(*host, port)) {
        link->Close();
        return failConnect("teacher address " + *host + ":" + std::to_string(port) + " refused");
    }
    if (!link->Connect(*host, port)) {
        link->Close();
        return failConnect("connect to " + *host + ":" + std::to_string(port) + " failed");
    }
    failConnect({});
    link->StartReceiveThread();
    link->StartRequestThread();
    return true;
}

// Address and port come from GlobalConfig. A failure records its reason but leaves the relay link
// open, and success starts the request thread before the receive thread.
bool StudentClient::connectToRelayServer() {
    auto link = getRelayConn();
    if (!link)
        return failConnect("this session has no relay link");
    std::string host = GlobalConfig::shared().strRelayIp();
    int port = parseInt32(GlobalConfig::shared().strRelayPort());
    if (!isConnectableAddress(host, port, "relay"))
        return failConnect("relay address " + host + ":" + std::to_string(port) + " refused");
    if (!link->Connect(host, port))
        return failConnect("relay connect to " + host + ":" + std::to_string(port) + " failed");
    failConnect({});
    link->StartRequestThread();
    link->StartReceiveThread();
    return true;
}

// fetch_and clears the reset bit and returns the old state in one step. State 3 (on and pending)
// becomes 1, resets the sequence to 0 and answers true. State 2 becomes 0, resets and answers
// false.
bool StudentClient::takeRemoteView() {
    const std::uint8_t state = m_remoteViewState.fetch_and(static_cast<std::uint8_t>(~kDrawSeqResetPending));
    if ((state & kDrawSeqResetPending) != 0)
        m_nDrawSeq.store(0);
    return (state & kRemoteViewOn) != 0;
}

// Reports 0 while a reset is pending without consuming it; only takeRemoteView or setDrawSeq clear
// it.
std::int32_t StudentClient::getDrawSeq() const {
    return (m_remoteViewState.load() & kDrawSeqResetPending) != 0 ? 0 : m_nDrawSeq.load();
}

void StudentClient::setDrawSeq(std::int32_t value) {
    m_nDrawSeq.store(value);
    m_remoteViewState.fetch_and(static_cast<std::uint8_t>(~kDrawSeqResetPending));
}

// The value passes through uint32_t: a sent value of 2147483647 becomes 2147483648u and is stored
// as -2147483648. The pending bit is left alone.
void StudentClient::advanceDrawSeq(std::int32_t sent) {
    // Wraps as the console's unsigned counter does.
    m_nDrawSeq.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(sent) + 1u));
}

// Always answers false, so a failing connect path can return its call directly.
bool StudentClient::failConnect(std::string reason) {
    std::lock_guard lock(m_linkLock);
    m_connectFailure = std::move(reason);
    return false;
}

std::string StudentClient::connectFailure() const {
    std::lock_guard lock(m_linkLock);
    return m_connectFailure;
}

// Only the direct link is closed; a relay link is left as it is.
void StudentClient::closeConnection() {
    if (auto link = getMVConn())
        link->Close();
}

std::shared_ptr<transport::TCPServerClient> StudentClient::getMVConn() const {
    std::lock_guard lock(m_linkLock);
    return m_pMVConn;
}

std::shared_ptr<transport::TCP_RelayServerConn> StudentClient::getRelayConn() const {
    std::lock_guard lock(m_linkLock);
    return m_pRelayConn;
}

// exchange stores the current count and returns the previous one. A stored 1000 against a count of
// 1200 answers true and stores 1200; a second call at 1200 with nothing unread answers false. A
// link this session lacks answers false.
bool StudentClient::takeConsoleHeard(Link link) {
    std::shared_ptr<transport::TCPConnection> conn;
    if (link == Link::Direct)
        conn = getMVConn();
    else
        conn = getRelayConn();
    if (!conn)
        return false;
    const std::uint64_t read = conn->BytesRead();
    auto& heard = link == Link::Direct ? m_nDirectBytesHeard : m_nRelayBytesHeard;
    const bool moreRead = heard.exchange(read) != read;
    return moreRead || conn->HasUnreadBytes();
}

// Made once per client. The factory is copied under the global lock and called under
// m_encoderLock, so concurrent first calls share one encoder. Without a factory the encoder stays
// empty and the next call tries again.
std::shared_ptr<streaming::H264Encoder> StudentClient::getEncoder() {
    std::lock_guard lock(m_encoderLock);
    if (!m_h264Encoder) {
        EncoderFactory factory;
        {
            std::lock_guard factoryLock(encoderFactoryLock());
            factory = encoderFactory();
        }
        if (factory)
            m_h264Encoder = factory();
    }
    return m_h264Encoder;
}

// Only clients that have not yet made their encoder use the new factory.
void StudentClient::setEncoderFactory(EncoderFactory factory) {
    std::lock_guard lock(encoderFactoryLock());
    encoderFactory() = std::move(factory);
}

std::string StudentClient::getRemoteMVVersion() const {
    std::lock_guard lock(m_versionLock);
    return m_strRemoveMVVersion;
}

std::int32_t StudentClient::getClientWidth() {
    return platform::screens::clientWidth();
}
std::int32_t StudentClient::getClientHeight() {
    return platform::screens::clientHeight();
}

// A null pointer is hashed as zero bytes. Each of MD5's 16 digest bytes becomes two lower-case
// digits (0x0a gives "0a"), 32 characters in all; the three-byte buffer holds both digits and the
// terminating zero.
std::string StudentClient::md5HashForBytes(const std::uint8_t* bytes, std::size_t length) {
    auto digest = transport::md5Digest(bytes, bytes == nullptr ? 0 : length);
    std::string hex;
    hex.reserve(2 * digest.size());
    for (std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// forward turns a member handler into an observer that holds only a weak pointer and drops the
// notification once the client is gone. The window events are observed with a nullptr sender, so
// any poster reaches them.
void StudentClient::registerObservers() {
    auto weak = weak_from_this();
    auto forward = [weak](void (StudentClient::*handler)(const platform::Notification&)) {
        return [weak, handler](const platform::Notification& note) {
            if (auto self = weak.lock())
                ((*self).*handler)(note);
        };
    };
    registerHandlers();
    registerHandshake();
    m_observers.add(events::kMouseData, nullptr, forward(&StudentClient::onReceivedMouseData));
    m_observers.add(events::kKeyboardData, nullptr, forward(&StudentClient::onReceivedKeyboardData));
    m_observers.add(events::kStudentChat, nullptr, forward(&StudentClient::onReceivedStudentChat));
}

// Only posts whose sender is this link's connection reach the handler, which gets the packet
// record and the link it came in on. A post without a record is logged and dropped.
void StudentClient::observeLink(const std::string& name, Link link,
                                void (StudentClient::*handler)(Record&, Link)) {
    const void* sender = linkSender(link);
    if (sender == nullptr)
        return; // this session has no such link
    auto weak = weak_from_this();
    m_observers.add(name, sender, [weak, link, handler, name](const platform::Notification& note) {
        auto self = weak.lock();
        if (!self)
            return;
        auto record = note.shared<Record>();
        if (!record) {
            platform::logf("[ZQ]%s without a packet record", name.c_str());
            return;
        }
        ((*self).*handler)(*record, link);
    });
}

// Casts to TCPConnection so the pointer matches the sender the link posts with; a missing link
// gives nullptr.
const void* StudentClient::linkSender(Link link) const {
    // The links post with their connection object as sender.
    if (link == Link::Direct) {
        auto conn = getMVConn();
        return static_cast<const transport::TCPConnection*>(conn.get());
    }
    auto conn = getRelayConn();
    return static_cast<const transport::TCPConnection*>(conn.get());
}

// An empty dictionary posts the notification without one.
void StudentClient::post(const char* name, platform::Dictionary dictionary) const {
    if (dictionary.empty())
        m_pNotificationCenter.post(name, this);
    else
        m_pNotificationCenter.post(name, this, std::move(dictionary));
}

void StudentClient::postShared(const char* name, const char* key, std::string value) const {
    auto dictionary = std::make_shared<platform::Dictionary>();
    dictionary->emplace(key, std::move(value));
    m_pNotificationCenter.post(name, this,
                               std::shared_ptr<const platform::Dictionary>(std::move(dictionary)));
}

// The value is posted as decimal text under key.
void StudentClient::postStatus(const char* name, const char* key, std::int32_t value) const {
    post(name, {{key, std::to_string(value)}});
}

// Only a direct form is given, so a relay session sends nothing and answers false.
bool StudentClient::sendScreenFormat() {
    Forms forms;
    forms.directBytes = transport::builder::kScreenFormatBytes;
    forms.direct = [](transport::SRequestData& request) {
        return transport::builder::MakeSendPacket(request, getClientWidth(), getClientHeight(),
                                                  kColorDepthBits);
    };
    return send(Link::Direct, forms) == Sent::Queued;
}

void StudentClient::synchronizeSettings() {
    m_shared->synchronize();
}

// kKeyChat holds the wire text from the chat window. The "+ 1" counts the terminating zero: with
// kChatTextBufferBytes at 511 * 7 + 15 + 1 = 3593, a command of 3592 bytes passes and one of 3593
// is dropped.
void StudentClient::onReceivedStudentChat(const platform::Notification& note) {
    const platform::Dictionary* dictionary = note.dictionary();
    if (dictionary == nullptr || !dictionary->contains(events::kKeyChat))
        return;
    std::string text = command::studentChat(dictionary->at(events::kKeyChat));
    if (text.size() + 1 > kChatTextBufferBytes) {
        platform::logf("[ZQ]Chat line of %zu bytes too long; not sent", text.size());
        return;
    }
    sendCommand(text, Link::ByConfiguration, kChatRequestBytes);
}

// At least three fields are needed (x, y, message code), and any extra fields are ignored. Code
// 522 builds the wheel packet. The send result is ignored.
void StudentClient::onReceivedMouseData(const platform::Notification& note) {
    const platform::Dictionary* dictionary = note.dictionary();
    if (dictionary == nullptr || !dictionary->contains(events::kKeyMouseData))
        return;
    auto fields = splitFields(dictionary->at(events::kKeyMouseData));
    constexpr std::size_t kMouseFields = 3;
    if (fields.size() < kMouseFields) {
        platform::logf("[ZQ]Mouse data with %zu fields dropped", fields.size());
        return;
    }
    int x = parseInt32(fields[0]);
    int y = parseInt32(fields[1]);
    int msg = parseInt32(fields[2]);
    // Input goes to the console on the direct link only; a relay session has none and sends nothing.
    Forms forms;
    forms.directBytes = kCommandRequestBytes;
    forms.direct = [x, y, msg](transport::SRequestData& request) {
        if (msg == kMouseWheelEvent)
            return transport::builder::MakeSendPacketMouseWheelEvent(request, kMouseWheelEvent, x, y);
        return transport::builder::MakeSendPacketMouseEvent(request, msg, x, y);
    };
    send(Link::Direct, forms);
}

// The "+ 1" counts the terminating zero, so text of up to 1023 bytes goes out, on the direct link
// only.
void StudentClient::onReceivedKeyboardData(const platform::Notification& note) {
    const platform::Dictionary* dictionary = note.dictionary();
    if (dictionary == nullptr || !dictionary->contains(events::kKeyKeyboardData))
        return;
    const std::string& text = dictionary->at(events::kKeyKeyboardData);
    if (text.size() + 1 > kKeyboardTextBufferBytes) {
        platform::logf("[ZQ]Keyboard text of %zu bytes too long; not sent", text.size());
        return;
    }
    sendCommand(text, Link::Direct);
}

namespace {
std::mutex& globalClientLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<StudentClient>& globalClientSlot() {
    static std::shared_ptr<StudentClient> slot;
    return slot;
}
} // namespace

// Returns a copy, which keeps the client alive while the caller uses it.
std::shared_ptr<StudentClient> gStudentClient() {
    std::lock_guard lock(globalClientLock());
    return globalClientSlot();
}

// The raw pointer is saved before client is moved. Storing the client already in the slot tears
// nothing down; passing nullptr empties the slot and tears down the previous client.
void setGStudentClient(std::shared_ptr<StudentClient> client) {
    std::shared_ptr<StudentClient> previous;
    const StudentClient* const stored = client.get();
    {
        std::lock_guard lock(globalClientLock());
        previous = std::exchange(globalClientSlot(), std::move(client));
    }
    // Outside the lock: teardown waits for running deliveries, which may themselves read the slot.
    // Storing the client that is already stored replaces nothing, so it stays up.
    if (previous && previous.get() != stored)
        previous->teardown();
}

} // namespace client
