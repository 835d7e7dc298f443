#pragma once

// Answers the message boxes that a test provokes, as a user would, and remembers what each
// one said and what the window showed while it was open.

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

struct SeenBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QList<QAbstractButton *>::size_type buttons;
    QString snapshot;   // what the test's snapshot function returned while the box was open
    int overrideCursor; // the override cursor's shape then, -1 for none
};

class BoxAnswerer : public QObject
{
public:
    using Answer = std::function<void(QMessageBox *)>;

    explicit BoxAnswerer(std::function<QString()> snapshot = {}) : snapshot_(std::move(snapshot))
    {
        connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer_.start(5);
    }

    // The next boxes are answered like this; without one, with their default button.
    void setAnswer(Answer answer) { answer_ = std::move(answer); }
    // The next boxes are answered with the button whose text `choice` holds when they come.
    void answerWith(const QString &choice)
    {
        setAnswer([&choice](QMessageBox *box) {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == choice)
                    return button->click();
            QFAIL(qPrintable(QStringLiteral("no button %1").arg(choice)));
        });
    }

    QList<SeenBox> take()
    {
        QList<SeenBox> taken;
        taken.swap(seen);
        return taken;
    }

    QList<SeenBox> seen;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // An answered box hides at once, so a visible one has not been answered yet.
        if (!box || !box->isVisible())
            return;
        const QCursor *cursor = QGuiApplication::overrideCursor();
        seen << SeenBox{box->icon(),
                        box->windowTitle(),
                        box->text(),
                        box->buttons().size(),
                        snapshot_ ? snapshot_() : QString(),
                        cursor ? int(cursor->shape()) : -1};
        if (answer_)
            answer_(box);
        else if (box->defaultButton())
            box->defaultButton()->click();
        else
            box->buttons().first()->click();
    }

    std::function<QString()> snapshot_;
    Answer answer_;
    QTimer timer_;
};
