/*
 * Runs device requests on serial ports synchronously for the caller. Each port gets one PortLine,
 * made on first use and kept in lines_ until destruction. Each request spins a local event loop
 * until the line's completion callback has run. probeAll opens every listed port and probes them
 * all at once, then judges each reply and closes the lines that gave no good answer. write sends
 * the credentials and, unless Check::None, reads the settings back and compares them.
 */
#include "PortRequests.h"

#include "Config_Setup.h"
#include "PortLine.h"

#include <QEventLoop>

using Exchange::End;
using Exchange::Outcome;
using Exchange::Verdict;

PortRequests::PortRequests(Settings settings, QObject *parent) : QObject(parent), settings_(std::move(settings))
{
    // An empty opener is replaced by the default, so no line is built without one.
    if (!settings_.open)
        settings_.open = defaultOpener();
}

PortRequests::~PortRequests()
{
    qDeleteAll(lines_);
}

PortLine *PortRequests::line(const QString &port)
{
    // The reference into the map creates and stores a missing entry in one lookup, so later
    // requests on the same port name reuse the cached line.
    PortLine *&line = lines_[port];
    if (!line)
        line = new PortLine(port, settings_.timeoutMs, settings_.interrupted, settings_.open);
    return line;
}

void PortRequests::runUntil(const std::function<bool()> &done)
{
    // A condition that is already true returns without building a loop, as when the exchange ended
    // at once because the line was interrupted or not open.
    if (done())
        return;
    // Every result comes back as an event: the condition is looked at after each.
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

Outcome PortRequests::exchangeNow(PortLine *line, const Exchange::Request &request, ByteList &reply)
{
    bool finished = false;
    End end = End::Reply;
    // The callback captures locals by reference, which holds only because runUntil below does not
    // return before it has run.
    line->exchange(request.frame, [&](End e, const ByteList &r) {
        end = e;
        reply = r;
        finished = true;
    });
    runUntil([&] { return finished; });
    return Exchange::judge(line->name(), request, end, reply);
}

QVector<PortRequests::Probe> PortRequests::probeAll()
{
    QStringList ports;
    if (settings_.listPorts) {
        try {
            ports = settings_.listPorts();
        } catch (...) {
            // A port list that cannot be obtained is an empty one.
        }
    }
    // Duplicate names would share one cached line, so a second exchange would start on it while
    // the first was still busy.
    ports.removeDuplicates();
    const int n = ports.size();
    QVector<Probe> probes(n);
    QVector<End> ends(n, End::Reply);
    QVector<bool> opened(n, false);
    QVector<ByteList> replies(n);
    // Each port lowers pending exactly once, either on a failed open or when its probe ends. With
    // three ports, the loop stops after the third such callback.
    int pending = n;
    const Exchange::Request probe = Exchange::probe();
    for (int i = 0; i < n; ++i) {
        probes[i].port = ports[i];
        PortLine *l = line(ports[i]);
        l->open([&, i, l](bool ok) {
            if (!ok) {
                ends[i] = End::Lost;
                --pending;
                return;
            }
            opened[i] = true;
            l->exchange(probe.frame, [&, i](End e, const ByteList &r) {
                ends[i] = e;
                replies[i] = r;
                --pending;
            });
        });
    }
    runUntil([&] { return pending == 0; });
    for (int i = 0; i < n; ++i) {
        Probe &p = probes[i];
        p.replied = !replies[i].isEmpty();
        p.outcome = Exchange::judge(p.port, probe, ends[i], replies[i]);
        // A port that never opened gets this plainer message in place of the one from judge.
        if (!opened[i])
            p.outcome.message = QStringLiteral("no device answered on %1").arg(p.port);
        if (p.outcome.ok())
            p.macId = Requisicoes::macIdOf(replies[i]);
        else
            line(p.port)->close();
    }
    return probes;
}

Outcome PortRequests::readSettings(const QString &port, Requisicoes::Settings &settings)
{
    ByteList reply;
    Outcome outcome = exchangeNow(line(port), Exchange::settingsRead(), reply);
    if (outcome.ok()) {
        settings = Requisicoes::settingsOf(reply);
        trace(QStringLiteral("%1 network: %2").arg(port, settings.networkName));
    }
    return outcome;
}

Outcome PortRequests::write(const QString &port, const QString &networkName, const QString &password, Check check)
{
    ByteList reply;
    Outcome outcome = exchangeNow(line(port), Exchange::write(networkName, password), reply);
    if (!outcome.ok() || check == Check::None)
        return outcome;
    outcome = exchangeNow(line(port), Exchange::settingsRead(), reply);
    // The write has already reached the device, so an interruption is reported as sent but
    // unverified, not as nothing done.
    if (outcome.verdict == Verdict::Interrupted)
        return {Verdict::Interrupted,
                QStringLiteral("interrupted: the settings were sent to %1 but not verified").arg(port)};
    if (!outcome.ok())
        return {outcome.verdict, outcome.message + QStringLiteral(" after the write")};
    trace(QStringLiteral("%1 network: %2").arg(port, Requisicoes::settingsOf(reply).networkName));
    return Exchange::compare(port, networkName, password, reply);
}
