#pragma once

// What the core's tests share: the built plug-in, loaded and given its services by the core,
// driving the simulated unit in-process on a clock that moves only when the core sleeps or a
// test moves it; or driving a serial port a test hands in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "host/domedriverinterface.h"
#include "hostcore/domelink.h"
#include "hostcore/hosteddome.h"
#include "hostcore/runsettings.h"
#include "sim/domemodel.h"
#include "sim/inprocessport.h"
#include "sim/simclock.h"
#include "tests/support/steppedtime.h"

class CoreTest : public ::testing::Test {
protected:
    void TearDown() override {
        host.reset();
        if (!settingsPath.empty()) std::remove(settingsPath.c_str());
    }

    // The simulated unit, made from `config` the first time it is asked for.
    zorvisim::DomeModel& unit() {
        if (!model) model = std::make_unique<zorvisim::DomeModel>(config, clock);
        return *model;
    }

    // The driver over `port`, or over the unit in-process; not linked.
    void start(std::unique_ptr<SerXInterface> port = nullptr) {
        if (!port) port = std::make_unique<zorvisim::InProcessPort>(unit());
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');  // a parameterised case's name has one
        settingsPath = ::testing::TempDir() + "zorvi-core-" + std::to_string(::getpid()) + "-" + name + ".ini";
        std::remove(settingsPath.c_str());
        host = std::make_unique<HostedDome>();
        std::string error;
        ASSERT_TRUE(host->loadPlugin(ZORVI_PLUGIN_PATH, error)) << error;
        UnitChoice unit;
        unit.source = UnitSource::NamedPort;
        unit.portName = portName;
        ASSERT_TRUE(host->startUnit(unit, error)) << error;
        ServiceChoice services;
        services.settingsPath = settingsPath;
        services.patience = patience;
        services.serial = std::move(port);
        ASSERT_TRUE(host->makeDriver(std::move(services), error)) << error;
    }

    // start(), then a link that must work.
    void startLinked(std::unique_ptr<SerXInterface> port = nullptr) {
        start(std::move(port));
        ASSERT_TRUE(link().ok());
    }

    LinkResult link() {
        DomeLink domeLink(dome(), line(), host->settings());
        return domeLink.link();
    }

    DomeDriverInterface& dome() { return host->dome(); }
    LineWatch& line() { return host->line(); }

    zorvisim::ManualClock clock;
    zorvisim::DomeConfig config;
    std::unique_ptr<zorvisim::DomeModel> model;
    SteppedTimer timer{clock};
    LineWatch::Patience patience = LineWatch::Patience::EveryRead;
    std::string portName = "/dev/zorvi-sim";
    std::string settingsPath;
    std::unique_ptr<HostedDome> host;
};
