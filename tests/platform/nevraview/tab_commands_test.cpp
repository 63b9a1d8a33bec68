/*
 * The viewer's select-tab command, run through a command runner on the
 * frame's tab host.
 */
#include <gtest/gtest.h>

#include "platform/nevraview/tab_commands.h"

TEST(TabCommandsTest, SelectTabBringsTheFirstTabOfItsTypeForward)
{
    ViewerFrame frame(platform::kNullHandle);
    TabHost *host = frame.GetTabHost();
    ASSERT_EQ(host->GetCurrentTab(), nullptr);
    CommandRunner runner;

    ECmdSelectTab four(&frame, ViewerOwnTab::kSecondViewerTab);
    runner.Execute(&four);
    ASSERT_NE(host->GetCurrentTab(), nullptr);
    EXPECT_EQ(host->GetCurrentTab()->GetTabType(), ViewerOwnTab::kSecondViewerTab);

    // A type the host does not have, or no frame: nothing changes.
    ECmdSelectTab missing(&frame, 12);
    runner.Execute(&missing);
    EXPECT_EQ(host->GetCurrentTab()->GetTabType(), ViewerOwnTab::kSecondViewerTab);
    ECmdSelectTab none(nullptr, ViewerOwnTab::kFirstViewerTab);
    runner.Execute(&none);
    EXPECT_EQ(host->GetCurrentTab()->GetTabType(), ViewerOwnTab::kSecondViewerTab);
}
