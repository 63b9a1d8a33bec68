// SavingUser: while it lives, a test process that runs as root acts as
// another user (nobody, without root's groups), so that the files and
// folders the test made as root belong to someone other than the saver and
// the saver's rights are those of an ordinary user (root may write any
// file). A process that is not root stays itself: switched() says which.
// The destructor makes the process root again, with its groups, and
// dumpable as before (a change of user clears that, and the sanitizers'
// leak check at the end wants it).
#pragma once

#include <grp.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

class SavingUser {
public:
    static constexpr uid_t kNobody = 65534;

    SavingUser()
    {
        if (geteuid() != 0)
            return;
        mGroups.resize(static_cast<size_t>(std::max(0, getgroups(0, nullptr))));
        if (getgroups(static_cast<int>(mGroups.size()), mGroups.data()) < 0)
            mGroups.clear();
        mSwitched = setgroups(0, nullptr) == 0 && setegid(kNobody) == 0 && seteuid(kNobody) == 0;
    }
    ~SavingUser()
    {
        if (!mSwitched)
            return;
        (void)seteuid(0);
        (void)setegid(0);
        (void)setgroups(mGroups.size(), mGroups.data());
        prctl(PR_SET_DUMPABLE, 1);
    }
    SavingUser(SavingUser const &) = delete;
    SavingUser &operator=(SavingUser const &) = delete;

    /* Whether the process now acts as another user than the files' maker. */
    bool switched() const { return mSwitched; }
    /* The user and group the saver's files are to have. */
    static uid_t SaverUid() { return geteuid() == 0 ? kNobody : geteuid(); }
    static gid_t SaverGid() { return geteuid() == 0 ? kNobody : getegid(); }

private:
    std::vector<gid_t> mGroups;
    bool mSwitched = false;
};
