// Rig of the tests with the real plcgate (PLCGATE_BIN, PLCSIM_PLAIN_SO): a
// panel root, plcgate with the simulated PLC on one serial record and its
// segment viewed; servo reset with plcgate's address, in state 1 with
// host-slave on and plcgate up, and its UDP socket with a master's end.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/regs/VShareMem.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PlcgateFixture.h"
#include "testkit/ShmSegment.h"
#include "tests/servo/HostSlaveRig.h"
#include "tests/servo/LinkRig.h"

class GateRig : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    testkit::PlcgateFixture::Options o;
    o.program = PLCGATE_BIN;
    o.plugin = PLCSIM_PLAIN_SO;
    o.records = {testkit::PlcgateFixture::serialRecord(0, 7)};
    o.config = "port_stagger_ms = 0\n";
    std::string err;
    ASSERT_TRUE(gate.start(o, &err)) << err;
    ASSERT_TRUE(gate.waitListening()) << gate.child().out();
    ASSERT_TRUE(view.open(gate.segment(), static_cast<uint32_t>(testkit::segmentSize(gate.ids().shmid))));
    servo::reset_for_test();
    linkrig::pointServoAt(gate.port());
    servo::main_status = servo::kStateRun;
    servo::HostSlaveMode = 1;
    servo::plcgate_running = 1;
    udp = std::make_unique<hostslave::UdpPair>();
  }
  void TearDown() override {
    udp.reset();
    servo::reset_for_test();
    gate.stop();
    PanelRootFixture::TearDown();
  }

  testkit::PlcgateFixture gate;
  shm::View view;
  std::unique_ptr<hostslave::UdpPair> udp;
};
