// The Qt dialog's flows, driven through its widgets as a user would, against a stand-in device
// that logs the library calls.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "Brennic/qt/MainDialog.h"
#include "RecordingDevice.h"

namespace brennic::test {
namespace {

using qt::MainDialog;

// Runs action on the next modal window that opens, from inside its own event loop.
void onNextModal(std::function<void(QWidget*)> action) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (QWidget* modal = QApplication::activeModalWidget();
            modal != nullptr && modal->isVisible() && qobject_cast<MainDialog*>(modal) == nullptr) {
            poll->stop();
            poll->deleteLater();
            action(modal);
        }
    });
    poll->start();
}

void clickButton(QWidget* parent, const char* name) {
    auto* button = parent->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

class QtDialogTest : public ::testing::Test {
protected:
    // The dialog as the program makes it, opened against a stand-in device; run() returns
    // when the dialog has ended, so each test drives it from inside its event loop.
    void open(DeviceScript script) {
        dialog_ = std::make_unique<MainDialog>(
            [this, script](int) { return std::make_unique<RecordingDevice>(log_, script); });
        test_ = dialog_->findChild<QPushButton*>(QStringLiteral("test"));
        ASSERT_NE(test_, nullptr);
    }

    // Runs the dialog with steps done once it is up; the dialog must end within the bound.
    void runWith(std::function<void()> steps) {
        QTimer::singleShot(0, dialog_.get(), [steps] { steps(); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the dialog did not end";
            dialog_->done(QDialog::Rejected);
        });
        guard.start(20000);
        dialog_->run();
    }

    bool logged(const std::string& call) const {
        return std::find(log_.begin(), log_.end(), call) != log_.end();
    }

    Log log_;
    std::unique_ptr<MainDialog> dialog_;
    QPushButton* test_ = nullptr;
};

TEST_F(QtDialogTest, WithoutABoxTheMessageComesThenTheDialogClosesItselfOnItsTimer) {
    open({.notConnected = 1});
    QString message;
    QString title;
    QStringList buttons;
    QPoint centre;
    QPoint screenCentre;
    onNextModal([&](QWidget* box) {
        title = box->windowTitle();
        message = qobject_cast<QMessageBox*>(box)->text();
        for (const QPushButton* button : box->findChildren<QPushButton*>()) {
            buttons << button->text();
        }
        centre = box->frameGeometry().center();
        screenCentre = box->screen()->availableGeometry().center();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTimer* timer = dialog_->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    QSignalSpy ended(dialog_.get(), &QDialog::finished);
    runWith([] {});
    EXPECT_EQ(title, QStringLiteral("Brennic"));
    EXPECT_EQ(message, QStringLiteral("    没有连接QX设备!\n来电测试程序将自动退出。"));
    EXPECT_EQ(buttons, QStringList{QStringLiteral("确定")});
    // Centred on the screen, where the dialog opens (a pixel apart where a size is odd).
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2)
        << centre.x() << "," << centre.y() << " against " << screenCentre.x() << ","
        << screenCentre.y();
    EXPECT_EQ(timer->interval(), 200);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(QtDialogTest, PressingStartsTheTestAndReleasingStopsIt) {
    open({});
    runWith([this] {
        EXPECT_EQ(test_->text(), QStringLiteral("信号测试"));
        QTest::mouseClick(test_, Qt::LeftButton);
        EXPECT_TRUE(test_->isChecked());
        EXPECT_EQ(test_->text(), QStringLiteral("停止测试"));
        EXPECT_TRUE(logged("StartReadSound CallSignalFile.wav 1"));
        QTest::mouseClick(test_, Qt::LeftButton);
        EXPECT_FALSE(test_->isChecked());
        EXPECT_TRUE(test_->isEnabled());
        EXPECT_EQ(test_->text(), QStringLiteral("信号测试"));
        EXPECT_TRUE(logged("StopReadSound"));
        clickButton(dialog_.get(), "cancel");
    });
}

struct EnterCase {
    const char* focus;  // the control that has the focus
    bool testing;
    bool ends;  // else the About box opens
};

// As in the Win32 dialog: a focused push button takes Enter, and Enter that none takes is the
// OK command, which ends the dialog as cancel does (stopping a test first).
TEST_F(QtDialogTest, EnterEndsTheDialogUnlessAFocusedButtonTakesIt) {
    const EnterCase cases[] = {
        {"cancel", false, true},
        {"test", true, true},
        {"about", false, false},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.focus);
        log_.clear();
        open({});
        QSignalSpy ended(dialog_.get(), &QDialog::finished);
        bool aboutOpened = false;
        runWith([&] {
            if (c.testing) {
                QTest::mouseClick(test_, Qt::LeftButton);
            }
            auto* focus = dialog_->findChild<QPushButton*>(QString::fromLatin1(c.focus));
            ASSERT_NE(focus, nullptr);
            focus->setFocus();
            if (!c.ends) {
                onNextModal([&](QWidget* box) {
                    aboutOpened = box->objectName() == QStringLiteral("about");
                    clickButton(box, "ok");
                });
            }
            QTest::keyClick(focus, Qt::Key_Return);
            if (!c.ends) {
                EXPECT_EQ(ended.count(), 0);
                clickButton(dialog_.get(), "cancel");
            }
        });
        EXPECT_EQ(ended.count(), 1);
        EXPECT_EQ(aboutOpened, !c.ends);
        EXPECT_EQ(logged("StopReadSound"), c.testing);
    }
}

TEST_F(QtDialogTest, AFailedStartPopsTheButtonOut) {
    open({.startResult = -2});
    runWith([this] {
        QTest::mouseClick(test_, Qt::LeftButton);
        EXPECT_FALSE(test_->isChecked());
        EXPECT_EQ(test_->text(), QStringLiteral("信号测试"));
        clickButton(dialog_.get(), "cancel");
    });
}

TEST_F(QtDialogTest, ClosingTheWindowDuringATestStopsTheRecording) {
    open({});
    runWith([this] {
        QTest::mouseClick(test_, Qt::LeftButton);
        dialog_->close();
    });
    EXPECT_EQ(log_.back(), "StopReadSound");
}

TEST_F(QtDialogTest, TheAboutButtonAndTheMenuItemOpenTheSameAboutBox) {
    open({});
    QStringList opened;
    auto closeAbout = [&opened](QWidget* box) {
        opened << box->objectName() + QLatin1Char(' ') + box->windowTitle();
        const QStringList texts = [box] {
            QStringList all;
            for (QLabel* label : box->findChildren<QLabel*>()) {
                all << label->text();
            }
            return all;
        }();
        EXPECT_TRUE(texts.contains(QStringLiteral("Brennic，1.0 版")));
        EXPECT_TRUE(
            texts.contains(QStringLiteral("来电信号测试程序: 仅供TamselQX5系列产品使用。")));
        clickButton(box, "ok");
    };
    runWith([&] {
        onNextModal(closeAbout);
        clickButton(dialog_.get(), "about");
        auto* item = dialog_->findChild<QAction*>(QStringLiteral("aboutItem"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("关于 Brennic(&A)..."));
        onNextModal(closeAbout);
        item->trigger();
        clickButton(dialog_.get(), "cancel");
    });
    EXPECT_EQ(opened, (QStringList{QStringLiteral("about 关于 Brennic"),
                                   QStringLiteral("about 关于 Brennic")}));
}

}  // namespace
}  // namespace brennic::test
