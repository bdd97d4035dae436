// Notifications against a notification service on a private bus: long because the service's
// capabilities (actions, images, withdrawal) each change what is sent.
#include "alerts/qt/desktop_notifications.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "alerts/qt/emblem_icon.h"
#include "alerts/qt/qt_tray_view.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

constexpr int kHangGuardMs = 10000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A message bus of the test's own: no service files, so nothing installed on the machine starts.
class PrivateBus {
   public:
    PrivateBus() {
        const std::string config = (folder_.Path() / "bus.conf").string();
        std::ofstream(config) << "<busconfig><type>session</type>"
                              << "<listen>unix:dir=" << folder_.Path().string() << "</listen>"
                              << "<auth>EXTERNAL</auth><policy context=\"default\">"
                              << "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              << "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                              << "</policy></busconfig>\n";
        daemon_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork",
                                     "--print-address=1"},
            std::vector<std::string>{}, true);
        std::string address;
        if (daemon_->ReadLine(address, kHangGuardMs)) {
            address_ = QString::fromStdString(address);
        } else {
            daemon_->Kill(SIGKILL);
            errors_ = daemon_->ReadErrors();
        }
    }

    /// The address to connect to; empty when the daemon did not start.
    const QString& Address() const { return address_; }
    /// What the daemon said when it did not start.
    const std::string& Errors() const { return errors_; }

   private:
    test::TempDir folder_;
    std::unique_ptr<test::ChildProcess> daemon_;
    QString address_;
    std::string errors_;
};

// One Notify as the service received it.
struct NotifyCall {
    QString signature;
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// A notification service that records each Notify and answers as the desktop's do: the id it
// replaces, or a new one. It can fail the next call, or hold its answers until released.
class FakeNotificationService : public QDBusVirtualObject {
   public:
    explicit FakeNotificationService(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() == QLatin1String("CloseNotification")) {
            closed.push_back(message.arguments().value(0).toUInt());
            bus_.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("Notify")) {
            return false;
        }
        const QList<QVariant> args = message.arguments();
        if (args.size() != 8) {
            return false;
        }
        calls.push_back({message.signature(), args[0].toString(), args[1].toUInt(),
                         args[2].toString(), args[3].toString(), args[4].toString(),
                         qdbus_cast<QStringList>(args[5]), qdbus_cast<QVariantMap>(args[6]),
                         args[7].toInt()});
        held_.push_back(message);
        if (!holding) {
            Release();
        }
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    /// Answers every held call, in order.
    void Release() {
        for (const QDBusMessage& message : held_) {
            const uint replaces = message.arguments()[1].toUInt();
            if (failNext) {
                failNext = false;
                bus_.send(message.createErrorReply(QStringLiteral("org.example.Failed"),
                                                   QStringLiteral("refused")));
            } else {
                bus_.send(message.createReply(replaces != 0 ? replaces : ++lastId_));
            }
        }
        held_.clear();
    }

    /// Owns the service name with this object on the bus.
    bool Register() {
        return bus_.registerVirtualObject(kPath, this) && bus_.registerService(kService);
    }
    /// Gives the name and the object up.
    void Unregister() {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
    }

    /// Every Notify received, oldest first.
    std::vector<NotifyCall> calls;
    /// The id of every CloseNotification received, oldest first.
    std::vector<uint> closed;
    /// Answers the next call with an error.
    bool failNext = false;
    /// Keeps answers back until Release.
    bool holding = false;

   private:
    QDBusConnection bus_;
    std::vector<QDBusMessage> held_;
    uint lastId_ = 0;
};

class DesktopNotificationsTest : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.Address().isEmpty()) << "dbus-daemon did not start: " << bus_.Errors();
        ASSERT_TRUE(client_.isConnected());
        ASSERT_TRUE(serviceSide_.isConnected());
    }

    void TearDown() override {
        service_.reset();
        QDBusConnection::disconnectFromBus(clientName_);
        QDBusConnection::disconnectFromBus(serviceName_);
    }

    // Waits until the service has received `count` calls in all.
    bool WaitForCalls(size_t count) {
        return QTest::qWaitFor([&] { return service_->calls.size() >= count; }, kHangGuardMs);
    }

    static QString UniqueName(const char* side) {
        static int next = 0;
        return QStringLiteral("notifications-%1-%2").arg(QLatin1String(side)).arg(++next);
    }

    PrivateBus bus_;
    QString clientName_ = UniqueName("client");
    QString serviceName_ = UniqueName("service");
    QDBusConnection client_ = QDBusConnection::connectToBus(bus_.Address(), clientName_);
    QDBusConnection serviceSide_ = QDBusConnection::connectToBus(bus_.Address(), serviceName_);
    std::unique_ptr<FakeNotificationService> service_ =
        std::make_unique<FakeNotificationService>(serviceSide_);
};

TEST_F(DesktopNotificationsTest, AvailableFollowsTheServiceComingAndGoing) {
    DesktopNotifications notifications(client_);
    QTest::qWait(200);
    EXPECT_FALSE(notifications.Available());
    EXPECT_FALSE(notifications.Show("a", "title", "body", true, 30000));

    ASSERT_TRUE(service_->Register());
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));
    EXPECT_TRUE(notifications.Show("a", "title", "body", true, 30000));
    ASSERT_TRUE(WaitForCalls(1));

    service_->Unregister();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notifications.Available(); }, kHangGuardMs));
    EXPECT_FALSE(notifications.Show("a", "title", "body", true, 30000));

    // A service that starts anew knows nothing of the ids the old one gave.
    ASSERT_TRUE(service_->Register());
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));
    EXPECT_TRUE(notifications.Show("a", "title", "body", true, 30000));
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(service_->calls[1].replacesId, 0u);
    EXPECT_EQ(service_->calls.size(), 2u);
}

TEST_F(DesktopNotificationsTest, ANotificationCarriesExactlyWhatTheCallerGave) {
    ASSERT_TRUE(service_->Register());
    DesktopNotifications notifications(client_);
    // Already running when the notifications start: found without a change to report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));

    const QString body = QStringLiteral("\nServer is down:\n\nshop.example.com <&> \"\u00e9\"");
    ASSERT_TRUE(
        notifications.Show("http://shop.example.com/", "Orvalis Pro Alert", body, true, 30000));
    ASSERT_TRUE(WaitForCalls(1));
    const NotifyCall& call = service_->calls[0];
    EXPECT_EQ(call.signature, "susssasa{sv}i");
    EXPECT_EQ(call.appName, QCoreApplication::applicationName());
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.appIcon, "com.quennet.OrvalisPro");
    EXPECT_EQ(call.summary, "Orvalis Pro Alert");
    EXPECT_EQ(call.body, body);
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "com.quennet.OrvalisPro");
    EXPECT_EQ(call.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(call.hints.value("urgency").value<uchar>(), 2);
    // The emblem's pixels come along where the icon theme cannot resolve the name.
    const bool installed = QIcon::hasThemeIcon(QStringLiteral("com.quennet.OrvalisPro"));
    EXPECT_EQ(call.hints.size(), installed ? 2 : 3);
    EXPECT_EQ(call.hints.contains("image-data"), !installed);
    EXPECT_EQ(call.expireTimeout, 30000);
}

TEST_F(DesktopNotificationsTest, EachKeyReplacesOnlyItsOwnNotification) {
    ASSERT_TRUE(service_->Register());
    DesktopNotifications notifications(client_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));

    struct Step {
        const char* key;
        bool critical;
        bool failed;    // the service answers this call with an error
        uint replaces;  // the id the call must carry
        uchar urgency;
    };
    // The fake hands out ids 1, 2, ... and answers a replacing call with the id it replaced.
    const Step steps[] = {
        {"a", true, false, 0, 2},  {"b", false, false, 0, 1}, {"a", false, false, 1, 1},
        {"b", true, false, 2, 2},  {"a", true, true, 1, 2},   {"a", true, false, 0, 2},
        {"b", false, false, 2, 1},
    };
    size_t sent = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "call " << sent);
        service_->failNext = step.failed;
        ASSERT_TRUE(notifications.Show(step.key, "title", "body", step.critical, 5000));
        // No wait for the answer: a call for a key whose last call is unanswered waits for it.
        ASSERT_TRUE(WaitForCalls(++sent));
        EXPECT_EQ(service_->calls.back().replacesId, step.replaces);
        EXPECT_EQ(service_->calls.back().hints.value("urgency").value<uchar>(), step.urgency);
    }
}

TEST_F(DesktopNotificationsTest, ShowsWhileTheFirstIsUnansweredReplaceItWithTheLatest) {
    ASSERT_TRUE(service_->Register());
    DesktopNotifications notifications(client_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));

    service_->holding = true;
    ASSERT_TRUE(notifications.Show("a", "title", "first", true, 5000));
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_TRUE(notifications.Show("a", "title", "second", true, 5000));
    EXPECT_TRUE(notifications.Show("a", "title", "third", true, 5000));
    EXPECT_TRUE(notifications.Show("b", "title", "other", true, 5000));
    ASSERT_TRUE(WaitForCalls(2));
    QTest::qWait(100);
    ASSERT_EQ(service_->calls.size(), 2u) << "a second call for \"a\" went out unanswered";
    EXPECT_EQ(service_->calls[1].body, "other");

    service_->holding = false;
    service_->Release();
    ASSERT_TRUE(WaitForCalls(3));
    QTest::qWait(100);
    ASSERT_EQ(service_->calls.size(), 3u);
    EXPECT_EQ(service_->calls[2].body, "third");
    EXPECT_EQ(service_->calls[2].replacesId, 1u);
}

TEST_F(DesktopNotificationsTest, CloseTakesBackOnlyItsKeysNotificationOnceItsIdIsKnown) {
    ASSERT_TRUE(service_->Register());
    DesktopNotifications notifications(client_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));

    ASSERT_TRUE(notifications.Show("a", "title", "down", true, 30000));  // id 1
    ASSERT_TRUE(notifications.Show("b", "title", "down", true, 30000));  // id 2
    ASSERT_TRUE(WaitForCalls(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.IdOf("b") == 2; }, kHangGuardMs));
    service_->holding = true;
    ASSERT_TRUE(notifications.Show("c", "title", "down", true, 30000));  // id 3, not yet known
    ASSERT_TRUE(WaitForCalls(3));

    notifications.Close("a");
    notifications.Close("c");
    notifications.Close("never shown");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service_->closed.empty(); }, kHangGuardMs));
    EXPECT_EQ(service_->closed, std::vector<uint>{1});
    service_->holding = false;
    service_->Release();  // c's id arrives, and c goes at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_->closed.size() == 2; }, kHangGuardMs));
    EXPECT_EQ(service_->closed, (std::vector<uint>{1, 3}));

    // A key shown again after its close is a new notification, not a replacement.
    ASSERT_TRUE(notifications.Show("a", "title", "down again", true, 30000));
    ASSERT_TRUE(WaitForCalls(4));
    EXPECT_EQ(service_->calls[3].replacesId, 0u);

    notifications.CloseAll();  // b and the new a
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_->closed.size() == 4; }, kHangGuardMs));
    EXPECT_EQ(std::set<uint>(service_->closed.begin() + 2, service_->closed.end()),
              (std::set<uint>{2, 4}));
}

TEST_F(DesktopNotificationsTest, AtTheEndEveryKnownNotificationIsClosedBeforeTheCallReturns) {
    ASSERT_TRUE(service_->Register());
    DesktopNotifications notifications(client_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));
    ASSERT_TRUE(notifications.Show("a", "title", "down", true, 30000));
    ASSERT_TRUE(notifications.Show("b", "title", "changed", true, 30000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return notifications.IdOf("a") == 1 && notifications.IdOf("b") == 2; },
        kHangGuardMs));

    notifications.CloseAllAndWait(1000);
    // The requests are on the bus; the service in this process reads them on its next turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_->closed.size() == 2; }, kHangGuardMs));
    EXPECT_EQ(std::set<uint>(service_->closed.begin(), service_->closed.end()),
              (std::set<uint>{1, 2}));
}

TEST_F(DesktopNotificationsTest, TheEmblemTravelsAsImageDataWhenTheThemeLacksTheIcon) {
    if (QIcon::hasThemeIcon(QStringLiteral("com.quennet.OrvalisPro"))) {
        GTEST_SKIP() << "the icon is installed in the theme here";
    }
    ASSERT_TRUE(service_->Register());
    DesktopNotifications notifications(client_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));
    ASSERT_TRUE(notifications.Show("a", "title", "body", true, 30000));
    ASSERT_TRUE(WaitForCalls(1));

    const QVariant hint = service_->calls[0].hints.value("image-data");
    ASSERT_TRUE(hint.canConvert<QDBusArgument>());
    const QDBusArgument argument = hint.value<QDBusArgument>();
    EXPECT_EQ(argument.currentSignature(), "(iiibiiay)");
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> stride >> alpha >> bits >> channels >> data;
    argument.endStructure();
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(stride, width * 4);
    EXPECT_TRUE(alpha);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(channels, 4);
    ASSERT_EQ(data.size(), stride * height);
    // The pixels are the emblem's, byte for byte in RGBA order.
    const QImage emblem =
        EmblemIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(data, QByteArray(reinterpret_cast<const char*>(emblem.constBits()),
                               static_cast<qsizetype>(emblem.sizeInBytes())));
    int opaque = 0;
    for (qsizetype i = 3; i < data.size(); i += 4) {
        opaque += data[i] != 0;
    }
    EXPECT_GT(opaque, 64 * 64 / 4) << "the picture is empty";
}

TEST_F(DesktopNotificationsTest, TheTraysAlertsAreNotificationsWithoutTheBalloonsFirstEmptyLine) {
    ASSERT_TRUE(service_->Register());
    DesktopNotifications notifications(client_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.Available(); }, kHangGuardMs));
    QtTrayView tray(QStringLiteral("Orvalis Pro"), &notifications);
    tray.ShowBalloon("Server is down:", "shop.example.com", 30, true);
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(service_->calls[0].summary, "Orvalis Pro Alert");
    EXPECT_EQ(service_->calls[0].body, "Server is down:\n\nshop.example.com");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return notifications.IdOf("shop.example.com") == 1; }, kHangGuardMs));

    tray.WithdrawBalloon("shop.example.com");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_->closed.size() == 1; }, kHangGuardMs));
    EXPECT_EQ(service_->closed[0], 1u);
}

}  // namespace
}  // namespace orvalis
