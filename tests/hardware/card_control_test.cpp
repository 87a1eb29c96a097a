/*
 * Drives the simulated card through messages posted to the card-control window and reads the
 * results back from the card. The handler is then called directly with refused arguments, since a
 * posted message returns no verdict from it.
 */
#include "hardware/card_control.h"

#include "platform/i2cport/i2cport.h"
#include "platform/messages/messages.h"
#include "simcard/card.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using namespace vistrel;

TEST(CardControl, MessagesSteerTheCard) {
    test::TempPrefix prefix;
    auto& card = simcard::Card::Instance();
    card.Reset();
    ASSERT_TRUE(hardware::StartCardControl());
    auto window = messages::FindWindow(hardware::kCardControlClass);
    ASSERT_TRUE(window);
    ASSERT_TRUE(messages::PostAppMessage(window, hardware::kCardPressKey, 12, 0));
    ASSERT_TRUE(messages::PostAppMessage(window, hardware::kCardStation, 0, 0));
    // The last argument holds the standard in its low bits: 3 is read back below, while 0x108,
    // with 8 there, is refused.
    ASSERT_TRUE(messages::PostAppMessage(window, hardware::kCardInput, 1, 0x100 | 3));
    // Posted messages wait in the queue, so the card can be checked only after this call has
    // delivered them.
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadI2CNT(0x42), 0x60);
    EXPECT_FALSE(card.Stations()[0].on);
    EXPECT_EQ(card.InputSource(simcard::Input::SVideo).standard, 3);
    // Out-of-range arguments are refused and change nothing.
    EXPECT_FALSE(hardware::HandleCardControl(hardware::kCardPressKey, 40, 0));
    EXPECT_FALSE(hardware::HandleCardControl(hardware::kCardInput, 1, 0x108));
    EXPECT_FALSE(hardware::HandleCardControl(hardware::kCardStation, 99, 1));
    EXPECT_FALSE(hardware::HandleCardControl(0x83FF, 0, 0));
    hardware::StopCardControl();
    EXPECT_FALSE(messages::FindWindow(hardware::kCardControlClass));
}

} // namespace
