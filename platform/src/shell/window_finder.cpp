/*
 * Lets FindWindowW, SetForegroundWindow and FlashWindow reach top-level windows in the same user's
 * other processes. Each process with a Qt application runs a Server on the user-interface thread.
 * The server listens on a Unix socket named by its pid and answers one JSON line per Connection.
 * Other processes list those sockets, Ask each one in pid order, and wrap a found window in an
 * HWND whose RemoteProxy forwards show, foreground and flash as further requests. The server hands
 * out window ids and checks them against the live widget on every use.
 */
#include "platform/window_finder.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/testing.h"
#include "platform/windows.h"
#include "kernel/single_instance.h"
#include "user/qt_text.h"
#include "user/ui_thread.h"
#include "user/window_internal.h"

// Each process with a user-interface thread listens on a socket of its own in the per-user,
// per-display directory, window-<pid>.sock. A request is one line of JSON and so is the answer:
//   {"op":"find","caption":"..."}          -> {"window":id,"caption":"..."}  (id 0: none)
//   {"op":"show","window":id,"command":n}  -> {"ok":true}
//   {"op":"foreground","window":id}        -> {"ok":true}
//   {"op":"flash","window":id,"invert":b}  -> {"ok":true}
namespace platform {
namespace {

// Bounds each Ask as a whole: connecting, sending and reading all share one deadline.
constexpr int kAnswerTimeoutMs = 2000;
// A server-side connection is deleted this long after it was accepted, whether or not its request
// came.
constexpr int kConnectionLifeMs = 5000;
// Longest request or answer, in bytes, before a connection gives up; this applies on both sides.
constexpr std::size_t kMaxLine = 64 * 1024;

std::string SocketPath(const std::string& dir, pid_t pid) { return dir + "/window-" + std::to_string(pid) + ".sock"; }

bool MakeAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero left by memset, so a path exactly its size is
    // refused.
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// Compact JSON holds no raw newline, so the '\n' marks the end of the message.
QByteArray Line(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'; }

std::optional<QJsonObject> ParseLine(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    // Invalid JSON, or a document that is not an object, gives nothing.
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

std::mutex g_observerMutex;
testing::WindowRequestObserver g_observer;

void Observe(const testing::WindowRequest& request)
{
    // The observer is copied under the lock and called outside it, so it may replace itself.
    testing::WindowRequestObserver observer;
    {
        std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer) observer(request);
}

// ---- The server, on the user-interface thread ----

class Server;
// Set by the Server constructor and cleared by its destructor; StartWindowFinder checks it so that
// only one server starts.
Server* g_server = nullptr;

class Connection final : public QObject {
public:
    Connection(int fd, Server* server);
    // A Connection owns its accepted socket and closes it when deleted.
    ~Connection() override { ::close(m_fd); }

private:
    void OnReadable();

    int m_fd;
    Server* m_server;
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

class Server final : public QObject {
public:
    explicit Server(QObject* parent) : QObject(parent) { g_server = this; }
    ~Server() override
    {
        g_server = nullptr;
        // Only a listening server has a socket file to remove.
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_path.c_str());
        }
    }

    // The process ends without destructors: its socket goes now.
    void Unlink() const
    {
        if (m_fd >= 0) ::unlink(m_path.c_str());
    }

    bool Listen()
    {
        const std::string dir = SingleInstanceDir();
        if (dir.empty()) return false;
        sockaddr_un address;
        // The socket is named by this process's pid, which is how other processes find it in the
        // directory listing.
        m_path = SocketPath(dir, ::getpid());
        if (!MakeAddress(m_path, &address)) return false;
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0) return false;
        ::unlink(m_path.c_str());  // left by an earlier process with our pid
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 16) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        // The notifier is parented to the server, and a pending connection shows up as the
        // listening socket becoming readable.
        auto* notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &Server::OnAcceptable);
        return true;
    }

    QJsonObject Answer(const QJsonObject& request)
    {
        const QString op = request.value("op").toString();
        // "find" needs no window. Every other op needs an id this server handed out that still
        // names a live window, or it answers {"ok":false}.
        if (op == "find") return Find(request);
        const HWND hwnd = Resolve(request.value("window").toInteger());
        if (!hwnd) return {{"ok", false}};
        // For example, {"op":"flash","window":3,"invert":true} flashes the window registered as id
        // 3 and answers {"ok":true}.
        if (op == "show") {
            const int command = request.value("command").toInt();
            ::ShowWindow(hwnd, command);
            Observe({hwnd, testing::WindowRequest::Show, command});
        } else if (op == "foreground") {
            ::SetForegroundWindow(hwnd);
            Observe({hwnd, testing::WindowRequest::Foreground, 0});
        } else if (op == "flash") {
            const bool invert = request.value("invert").toBool();
            ::FlashWindow(hwnd, invert ? TRUE : FALSE);
            Observe({hwnd, testing::WindowRequest::Flash, invert ? 1 : 0});
        } else {
            // An unknown op is refused even when its window resolved.
            return {{"ok", false}};
        }
        return {{"ok", true}};
    }

private:
    // Remembers the handle together with the widget it had when the id was given out.
    struct Known {
        HWND hwnd;
        QPointer<QWidget> widget;  // a window at a reused address is not the one we named
    };

    void OnAcceptable()
    {
        for (;;) {
            // The listening socket is non-blocking, so accept4 fails once no connection is pending
            // and the loop ends.
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            ucred peer{};
            socklen_t size = sizeof peer;
            // SO_PEERCRED gives the connecting process's credentials, and only peers with this
            // user id are served.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
                ::close(fd);
                continue;
            }
            // The connection is parented to this server and deletes itself when it is done.
            new Connection(fd, this);
        }
    }

    QJsonObject Find(const QJsonObject& request)
    {
        // Without a caption the first top-level window answers; with one, the window text must
        // match exactly.
        const bool anyCaption = !request.contains("caption");
        const std::u16string caption = FromQString(request.value("caption").toString());
        for (HWND hwnd : TopLevelWindows()) {
            if (!anyCaption && hwnd->text != caption) continue;
            return {{"window", IdOf(hwnd)}, {"caption", ToQString(hwnd->text)}};
        }
        // Id 0 means no window, since the ids handed out start at 1.
        return {{"window", 0}};
    }

    qint64 IdOf(HWND hwnd)
    {
        for (const auto& [id, known] : m_known)
            if (known.hwnd == hwnd && known.widget == hwnd->widget) return id;
        const qint64 id = m_nextId++;
        m_known[id] = {hwnd, hwnd->widget};
        return id;
    }

    HWND Resolve(qint64 id)
    {
        const auto found = m_known.find(id);
        if (found == m_known.end()) return nullptr;
        const Known& known = found->second;
        std::lock_guard lock(WindowLock());
        // The QPointer is null once its widget is destroyed, and a handle that is live again with
        // another widget is refused as well.
        if (!known.widget || !IsLiveWindowLocked(known.hwnd) || known.hwnd->widget != known.widget) return nullptr;
        return known.hwnd;
    }

    int m_fd = -1;
    std::string m_path;
    std::map<qint64, Known> m_known;
    qint64 m_nextId = 1;
};

Connection::Connection(int fd, Server* server)
    : QObject(server), m_fd(fd), m_server(server), m_notifier(fd, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &Connection::OnReadable);
    // A client that never finishes its line is dropped.
    QTimer::singleShot(kConnectionLifeMs, this, [this] { deleteLater(); });
}

void Connection::OnReadable()
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_buffer.append(chunk, n);
            const qsizetype end = m_buffer.indexOf('\n');
            // Without a newline, reading goes on until the data runs out or passes kMaxLine.
            if (end < 0 && static_cast<std::size_t>(m_buffer.size()) <= kMaxLine) continue;
            if (end >= 0) {
                // Only the text up to the first newline is parsed, and a line that is not a JSON
                // object gets no answer.
                if (const auto request = ParseLine(m_buffer.left(end))) {
                    const QByteArray answer = Line(m_server->Answer(*request));
                    ::send(m_fd, answer.constData(), static_cast<std::size_t>(answer.size()), MSG_NOSIGNAL);
                }
            }
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // No more data for now, so wait for the notifier to report the rest.
            return;
        }
        // One request per connection; the end of it, an error or the end of the stream closes it.
        m_notifier.setEnabled(false);
        // deleteLater acts only once control returns to the event loop, so the object survives the
        // rest of this call.
        deleteLater();
        return;
    }
}

// ---- The client, on any thread ----

using Clock = std::chrono::steady_clock;

bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // The time left is recomputed on every pass, so an interrupted poll does not stretch the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        // Any event counts, including an error or hang-up reported by poll; the next read or write
        // then sees it.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Sends one request to the process listening at path and returns its answer; nothing when
// no one answers in time.
std::optional<QJsonObject> Ask(const std::string& path, const QJsonObject& request)
{
    sockaddr_un address;
    if (!MakeAddress(path, &address)) return std::nullopt;
    // The socket is non-blocking, so no call here waits past the deadline except through WaitFor.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    std::optional<QJsonObject> answer;
    const QByteArray line = Line(request);
    // A connect that does not succeed at once gives no answer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        qsizetype sent = 0;
        // Partial sends continue where they stopped, and a full socket waits for room until the
        // deadline.
        while (sent < line.size()) {
            const ssize_t n = ::send(fd, line.constData() + sent, static_cast<std::size_t>(line.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
            } else if (!(n < 0 && (errno == EAGAIN || errno == EINTR) && WaitFor(fd, POLLOUT, deadline))) {
                break;
            }
        }
        QByteArray buffer;
        // Reading starts only once the whole request has gone out.
        while (sent == line.size() && WaitFor(fd, POLLIN, deadline)) {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) break;
            buffer.append(chunk, n);
            if (const qsizetype end = buffer.indexOf('\n'); end >= 0) {
                // A first line that is not a JSON object gives nothing.
                answer = ParseLine(buffer.left(end));
                break;
            }
            // An answer longer than kMaxLine without a newline is abandoned.
            if (static_cast<std::size_t>(buffer.size()) > kMaxLine) break;
        }
    }
    ::close(fd);
    return answer;
}

class RemoteProxy final : public RemoteWindow {
public:
    RemoteProxy(std::string path, qint64 id) : m_path(std::move(path)), m_id(id) {}

    // The answer is ignored; a window that has gone in the other process only makes that process
    // answer {"ok":false}.
    void Show(int command) override { Ask(m_path, {{"op", "show"}, {"window", m_id}, {"command", command}}); }
    void SetForeground() override { Ask(m_path, {{"op", "foreground"}, {"window", m_id}}); }
    void Flash(bool invert) override { Ask(m_path, {{"op", "flash"}, {"window", m_id}, {"invert", invert}}); }

private:
    std::string m_path;
    qint64 m_id;
};

// One handle per window of another process, kept for the life of this process so that
// handles handed out stay valid.
HWND RemoteHandle(pid_t pid, const std::string& path, qint64 id, std::u16string caption)
{
    static std::mutex lock;
    // Both statics are built on first use, and the mutex lets finds on several threads share the
    // map.
    static auto* handles = new std::map<std::pair<pid_t, qint64>, HWND>;
    std::lock_guard guard(lock);
    // The key is the pid plus the server's id, so finding the same window again returns the same
    // handle with its caption refreshed.
    HWND& hwnd = (*handles)[{pid, id}];
    if (!hwnd) {
        hwnd = new HWND__;
        hwnd->remote = new RemoteProxy(path, id);
        RegisterWindow(hwnd);
    }
    hwnd->text = std::move(caption);
    return hwnd;
}

// The pids of the processes with a socket in dir, ours left out, lowest first.
std::vector<pid_t> ListeningProcesses(const std::string& dir)
{
    std::vector<pid_t> pids;
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return pids;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const std::string prefix = "window-", suffix = ".sock";
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // At most nine digits keeps stol in range and the value within pid_t; for example,
        // "window-1234.sock" gives 1234.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(digits));
        // This process's own windows are searched locally in FindWindowW.
        if (pid > 0 && pid != ::getpid()) pids.push_back(pid);
    }
    ::closedir(listing);
    // Sorting gives a fixed order of asking, so the lowest pid with a match wins.
    std::sort(pids.begin(), pids.end());
    return pids;
}

HWND FindRemote(const std::optional<std::u16string>& caption)
{
    const std::string dir = SingleInstanceDir();
    if (dir.empty()) return nullptr;
    QJsonObject request{{"op", "find"}};
    if (caption) request.insert("caption", ToQString(*caption));
    for (const pid_t pid : ListeningProcesses(dir)) {
        const std::string path = SocketPath(dir, pid);
        // kill with signal 0 only checks that the process exists. ESRCH means it is gone, while
        // EPERM still counts as alive.
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            ::unlink(path.c_str());  // its process ended without removing it
            continue;
        }
        const auto answer = Ask(path, request);
        // A process that does not answer in time is skipped, so each silent one delays the search
        // by up to kAnswerTimeoutMs.
        if (!answer) continue;
        const qint64 id = answer->value("window").toInteger();
        if (id > 0) return RemoteHandle(pid, path, id, FromQString(answer->value("caption").toString()));
    }
    return nullptr;
}

}  // namespace

namespace {

// Starts the server on the user-interface thread, once; it lives as long as the Qt
// application. Safe to call while the user-interface state is locked.
void StartWindowFinder()
{
    QCoreApplication* application = QCoreApplication::instance();
    // A Qt application is needed; once a start succeeds, g_server is set and later calls do
    // nothing.
    if (g_server || !application) return;
    auto* server = new Server(application);
    // A failed Listen deletes the server, which clears g_server, so a later call may try again.
    if (!server->Listen()) delete server;
}

// Removes the server's socket file, for a process that ends without running destructors
// (ExitProcess).
void RemoveWindowFinderSocket()
{
    // Only the file is removed; the socket stays open until the process ends.
    if (g_server) g_server->Unlink();
}

// Every process with a user-interface thread answers the others' searches (single instance).
const bool g_startsWithUi = (AtUiStart(&StartWindowFinder), std::at_quick_exit(&RemoveWindowFinderSocket), true);

}  // namespace

void testing::SetWindowRequestObserver(WindowRequestObserver observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

}  // namespace platform

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    // Window classes are not tracked, so any class name finds nothing.
    if (className) return nullptr;
    std::optional<std::u16string> caption;
    if (windowName) caption = windowName;
    HWND found = nullptr;
    // Local windows are searched on the user-interface thread, and other processes are asked only
    // when none matches.
    platform::RunOnUiThread([&] {
        for (HWND hwnd : platform::TopLevelWindows()) {
            if (!caption || hwnd->text == *caption) {
                found = hwnd;
                return;
            }
        }
    });
    return found ? found : platform::FindRemote(caption);
}

namespace {

// The local widget of a live top-level window, or its remote stand-in.
bool Resolve(HWND hwnd, QWidget*& widget, platform::RemoteWindow*& remote)
{
    // Both pointers are read under the window lock. The result is false for a dead handle, or for
    // one with neither a widget nor a remote side.
    std::lock_guard lock(platform::WindowLock());
    if (!platform::IsLiveWindowLocked(hwnd)) return false;
    widget = hwnd->widget;
    remote = hwnd->remote;
    return widget || remote;
}

}  // namespace

BOOL SetForegroundWindow(HWND hwnd)
{
    QWidget* widget = nullptr;
    platform::RemoteWindow* remote = nullptr;
    if (!Resolve(hwnd, widget, remote)) return FALSE;
    if (remote) {
        // TRUE is returned whatever the other process answers.
        remote->SetForeground();
        return TRUE;
    }
    return platform::RunOnUiThread([&] {
        // The window may have closed between Resolve and this point, so it is checked again on the
        // user-interface thread.
        if (!CWnd::FromHandle(hwnd)) return;
        widget->window()->raise();
        widget->window()->activateWindow();
    }) ? TRUE : FALSE;
}

BOOL FlashWindow(HWND hwnd, BOOL invert)
{
    QWidget* widget = nullptr;
    platform::RemoteWindow* remote = nullptr;
    if (!Resolve(hwnd, widget, remote)) return FALSE;
    if (remote) {
        remote->Flash(invert != FALSE);
        return TRUE;
    }
    platform::RunOnUiThread([&] {
        // Only a true invert flashes locally, asking Qt to alert for 1000 milliseconds. FALSE
        // leaves the window as it is, yet TRUE is still returned.
        if (invert && CWnd::FromHandle(hwnd)) QApplication::alert(widget->window(), 1000);
    });
    return TRUE;
}
