#include "actions/Actions.h"
#include "domain/Accounts.h"
#include "domain/Directory.h"
#include "util/Password.h"

namespace autopool {

namespace {
// Unknown names still pay for one key derivation, so that the reply time
// does not tell which user names exist.
const std::string &decoyHash()
{
    static const std::string hash = hashPassword("decoy password");
    return hash;
}

int pendingFor(Db &db, const UserInfo &user, const std::vector<Step> &chain)
{
    if (chain.empty())
        return 0;
    if (chain.back().positionId == user.positionId)
        return static_cast<int>(db.scalar("SELECT count(*) FROM applications"
                                          " WHERE org_id = ? AND state = 2",
                                      user.orgId)
                                    .value_or(0));
    // Their own applications are not theirs to decide.
    return static_cast<int>(
        db.scalar("SELECT count(*) FROM applications WHERE org_id = ?"
                  " AND state IN (0, 1) AND waiting_position_id = ? AND applicant_id <> ?",
              user.orgId, user.positionId, user.id)
            .value_or(0));
}
} // namespace

Json::Value login(Context &ctx)
{
    std::string name = ctx.body.text("name");
    std::string password = ctx.body.text("passWord");
    if (name.empty() || password.empty())
        refuse("请输入用户名和密码");

    auto s = ctx.db.query("SELECT id, password_hash, platform_account, platform_password"
                          " FROM users WHERE name = ?",
        name);
    if (!s.next()) {
        verifyPassword(password, decoyHash());
        refuse("用户名或密码错误");
    }
    int id = s.integer(0);
    std::string hash = s.text(1);
    // The platform credential is the tracking platform's own account, which the
    // client must present in clear to open its pages; it is kept as given.
    std::string superUser = s.text(2) + "_" + s.text(3);
    if (!verifyPassword(password, hash))
        refuse("用户名或密码错误");

    UserInfo user = *findUser(ctx.db, id);
    // Told only to whoever knows the password.
    if (user.disabled)
        refuse(kDisabledText);
    auto chain = approvalChain(ctx.db, user.orgId);
    Json::Value reply(Json::objectValue);
    reply["backState"] = true;
    reply["result"] = "登录成功";
    reply["name"] = user.name;
    reply["count"] = pendingFor(ctx.db, user, chain);
    reply["power"] = user.power;
    reply["mpoid"] = user.id;
    reply["poName"] = user.positionName;
    reply["flows"] = chainText(chain);
    reply["superUser"] = superUser;
    reply["gpsid"] = user.orgId;
    return reply;
}

} // namespace autopool
