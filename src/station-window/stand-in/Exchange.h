#pragma once

// Temporary: stands in for the engine's own Exchange.h until the engine is merged; removed then.

#include <QSerialPort>

#include <functional>

using PortOpener = std::function<bool(QSerialPort &port)>;
