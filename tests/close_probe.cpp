// close_probe yes|no|escape|dismiss: shows the configuration window with some text typed in,
// asks it to close, answers the question as told, and reports what it saw. "Yes" ends the
// process from inside the question (status 0); otherwise the probe reports that the window is
// still open and leaves with status 3.

#include "Rede_Wifi_PassWord.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString answer = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("no");

    QMainWindow window;
    Ui_PassWord_Rede form;
    form.setupUi(&window);
    form.lineEdit_Rede_wifi->setText(QStringLiteral("Minha Rede"));
    window.show();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text().remove('&');
        std::printf("question: %s | %s | %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()),
                    qPrintable(buttons.join(' ')));
        std::fflush(stdout);
        if (answer == QLatin1String("yes"))
            box->button(QMessageBox::Yes)->click();
        else if (answer == QLatin1String("no"))
            box->button(QMessageBox::No)->click();
        else if (answer == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
    });
    poll.start(10);

    QTimer::singleShot(50, &window, &QWidget::close);
    QTimer::singleShot(1500, [&] {
        std::printf("still open: visible=%d network=%s\n", int(window.isVisible()),
                    qPrintable(form.lineEdit_Rede_wifi->text()));
        std::fflush(stdout);
        app.exit(3);
    });
    return app.exec();
}
