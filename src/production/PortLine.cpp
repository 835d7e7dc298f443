#include "PortLine.h"

#include "Config_Setup.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSerialPort>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <vector>

using End = Exchange::End;

// The port's end of the line: lives on the port's thread.
class PortLine::Worker : public QObject
{
public:
    Worker(const QString &name, int timeoutMs, std::function<bool()> interrupted, PortOpener opener)
        : name_(name),
          timeoutMs_(timeoutMs),
          interrupted_(std::move(interrupted)),
          opener_(std::move(opener)),
          port_(name)
    {
        // Children, so that they move to the port's thread with the worker.
        port_.setParent(this);
        for (QTimer *timer : {&firstByte_, &quiet_, &deadline_}) {
            timer->setParent(this);
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
        }
        connect(&firstByte_, &QTimer::timeout, this, &Worker::onWaitOver);
        connect(&quiet_, &QTimer::timeout, this, &Worker::onWaitOver);
        connect(&deadline_, &QTimer::timeout, this, &Worker::onWaitOver);
        connect(&port_, &QSerialPort::readyRead, this, &Worker::onReadyRead);
        connect(&port_, &QSerialPort::bytesWritten, this, &Worker::onBytesWritten);
        connect(&port_, &QSerialPort::errorOccurred, this, &Worker::onError);
    }
    ~Worker() override
    {
        // Children are destroyed after this body: the port must not signal into a half-gone worker.
        disconnect(&port_, nullptr, this, nullptr);
        if (port_.isOpen())
            port_.close();
        port_.setParent(nullptr);
        for (QTimer *timer : {&firstByte_, &quiet_, &deadline_})
            timer->setParent(nullptr);
    }

    bool open()
    {
        if (port_.isOpen())
            return true;
        return opener_ ? opener_(port_) : false;
    }

    void close()
    {
        if (port_.isOpen())
            port_.close();
        finish(End::Lost);
    }

    void exchange(const ByteList &frame, Done done)
    {
        finish(End::Lost); // never two at once
        ++exchanges_;
        frame_ = frame;
        reply_.clear();
        written_ = false;
        done_ = std::move(done);
        if (interrupted_ && interrupted_()) {
            finish(End::Interrupted);
            return;
        }
        trace(name_ + QLatin1Char(' ') + tracedRequest(frame));
        if (!port_.isOpen() || !Protocolo::fitsInBytes(frame)) {
            finish(End::Lost);
            return;
        }
        // Whatever is waiting belongs to no request: a late end of an earlier reply, line noise.
        port_.readAll();
        port_.clear(QSerialPort::Input);
        QByteArray bytes;
        bytes.reserve(frame.size());
        for (int value : frame)
            bytes.append(char(value));
        // Clearing a line that has just hung up fails and closes the port.
        if (!port_.isOpen()) {
            finish(End::Lost);
            return;
        }
        deadline_.start(WriteTimeoutMs);
        if (port_.write(bytes) != bytes.size())
            close();
    }

private:
    bool busy() const { return bool(done_); }

    // A wait ran out: the first byte's, the quiet gap's or the hard deadline's.
    void onWaitOver()
    {
        if (!busy())
            return;
        const quint64 exchange = exchanges_;
        // Bytes that reached the driver in time are taken in before the wait counts as over.
        if (written_ && port_.isOpen() && port_.waitForReadyRead(0)) {
            // onReadyRead() has run: it ended the exchange, or the reply goes on.
            if (exchanges_ != exchange || !busy())
                return;
            if (quiet_.isActive() && !overDeadline())
                return;
        }
        if (exchanges_ != exchange || !busy())
            return;
        // Still writing when the write's deadline ran out: the port has gone away.
        finish(written_ ? End::Reply : End::Lost);
    }

    bool overDeadline() const { return written_ && !reply_.isEmpty() && !deadline_.isActive(); }

    void onBytesWritten()
    {
        if (!busy() || written_ || port_.bytesToWrite() > 0)
            return;
        written_ = true;
        deadline_.stop();
        if (reply_.isEmpty())
            firstByte_.start(timeoutMs_);
        else
            deadline_.start(MaxReplyMs);
    }

    void onReadyRead()
    {
        const QByteArray bytes = port_.readAll();
        if (!busy())
            return;
        for (char c : bytes) {
            if (reply_.size() >= MaxReplyBytes)
                break;
            reply_ << int(uchar(c));
        }
        if (reply_.isEmpty())
            return;
        firstByte_.stop();
        if (written_ && !deadline_.isActive() && !deadlineStarted_) {
            deadlineStarted_ = true;
            deadline_.start(MaxReplyMs);
        }
        if (Protocolo::isWhole(reply_) || reply_.size() >= MaxReplyBytes)
            finish(End::Reply);
        else
            quiet_.start(QuietGapMs);
    }

    void onError(QSerialPort::SerialPortError error)
    {
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
            return;
        // Hung up, unplugged, a failed read or write: the handle is dead. Closing it also stops
        // the notifier that a hung-up line would otherwise keep firing.
        port_.clearError();
        close();
    }

    void finish(End end)
    {
        if (!busy())
            return;
        firstByte_.stop();
        quiet_.stop();
        deadline_.stop();
        deadlineStarted_ = false;
        if (end != End::Interrupted && !(end == End::Lost && reply_.isEmpty() && !written_))
            trace(name_ + QLatin1Char(' ') + tracedReply(frame_, reply_));
        Done done = std::move(done_);
        done_ = nullptr;
        done(end, reply_);
    }

    QString name_;
    int timeoutMs_;
    std::function<bool()> interrupted_;
    PortOpener opener_;
    QSerialPort port_;
    QTimer firstByte_;
    QTimer quiet_;
    QTimer deadline_;
    ByteList frame_;
    ByteList reply_;
    bool written_ = false;
    bool deadlineStarted_ = false;
    quint64 exchanges_ = 0; // started so far: tells one exchange from the next
    Done done_;
};

// Where a worker's results go: the line while it exists. The worker posts under the mutex and the
// line's destructor clears the pointer under it, so nothing is ever posted to a deleted line
// (what was posted before is dropped with the line's pending events).
struct PortLine::Relay {
    QMutex mutex;
    PortLine *line = nullptr;

    template<typename Function> void post(Function function)
    {
        QMutexLocker lock(&mutex);
        if (PortLine *to = line)
            QMetaObject::invokeMethod(
                to, [to, function] { function(to); }, Qt::QueuedConnection);
    }
};

namespace {

// The port threads of deleted lines: running ones counted, ended ones waiting to be deleted by
// a thread other than their own.
QMutex threadsMutex;
QWaitCondition threadEnded;
int runningThreads = 0;
std::vector<QThread *> endedThreads;

void reapEnded()
{
    std::vector<QThread *> ended;
    {
        QMutexLocker lock(&threadsMutex);
        ended.swap(endedThreads);
    }
    for (QThread *thread : ended) {
        thread->wait(); // it has emitted finished(): returns at once
        delete thread;
    }
}

} // namespace

PortLine::PortLine(const QString &name, int timeoutMs, std::function<bool()> interrupted, PortOpener opener,
                   QObject *parent)
    : QObject(parent),
      name_(name),
      relay_(std::make_shared<Relay>()),
      thread_(new QThread),
      worker_(new Worker(name, timeoutMs, std::move(interrupted), std::move(opener)))
{
    relay_->line = this;
    reapEnded();
    worker_->moveToThread(thread_);
    QThread *thread = thread_;
    connect(
        thread_, &QThread::finished, thread_,
        [thread] {
            QMutexLocker lock(&threadsMutex);
            --runningThreads;
            endedThreads.push_back(thread);
            threadEnded.wakeAll();
        },
        Qt::DirectConnection);
    {
        QMutexLocker lock(&threadsMutex);
        ++runningThreads;
    }
    thread_->start();
}

PortLine::~PortLine()
{
    {
        QMutexLocker lock(&relay_->mutex);
        relay_->line = nullptr;
    }
    // The worker closes its port and goes, on its own thread, which then ends.
    Worker *worker = worker_;
    QThread *thread = thread_;
    QMetaObject::invokeMethod(worker, [worker, thread] {
        delete worker;
        thread->quit();
    });
}

int PortLine::running()
{
    reapEnded();
    QMutexLocker lock(&threadsMutex);
    return runningThreads;
}

bool PortLine::waitAll(int ms)
{
    QDeadlineTimer deadline = ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms);
    bool ended = true;
    {
        QMutexLocker lock(&threadsMutex);
        while (runningThreads > 0 && ended)
            ended = threadEnded.wait(&threadsMutex, deadline) || runningThreads == 0;
        ended = runningThreads == 0;
    }
    reapEnded();
    return ended;
}

void PortLine::open(Opened opened)
{
    busy_ = true;
    const quint64 call = ++calls_;
    Worker *worker = worker_;
    std::shared_ptr<Relay> relay = relay_;
    QMetaObject::invokeMethod(worker, [worker, relay, call, opened = std::move(opened)] {
        const bool ok = worker->open();
        relay->post([call, ok, opened](PortLine *line) {
            if (line->calls_ != call)
                return;
            line->busy_ = false;
            opened(ok);
        });
    });
}

void PortLine::exchange(const ByteList &frame, Done done)
{
    busy_ = true;
    const quint64 call = ++calls_;
    Worker *worker = worker_;
    std::shared_ptr<Relay> relay = relay_;
    QMetaObject::invokeMethod(worker, [worker, relay, call, frame, done = std::move(done)] {
        worker->exchange(frame, [relay, call, done](End end, const ByteList &reply) {
            relay->post([call, done, end, reply](PortLine *line) {
                if (line->calls_ != call)
                    return;
                line->busy_ = false;
                done(end, reply);
            });
        });
    });
}

void PortLine::close()
{
    // A result still on its way belongs to a call before the close: it is dropped.
    ++calls_;
    busy_ = false;
    Worker *worker = worker_;
    QMetaObject::invokeMethod(worker, [worker] { worker->close(); });
}
