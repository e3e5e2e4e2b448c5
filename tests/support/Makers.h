// The users and the application the page tests start from.
#pragma once

#include "FakeServer.h"
#include "app/CurrentUser.h"
#include "workflow/ApplicationRecord.h"

#include <string>
#include <vector>

// What a login reply tells about a user of organisation 12 whose approval
// flow is 科长_处长_调度员; by default 张三, a dispatcher.
struct LoginReply {
    LoginReply(std::string name = "张三", int power = 3, int mpoid = 17, std::string poName = "调度员") :
        name(std::move(name)), power(power), mpoid(mpoid), poName(std::move(poName))
    {
    }

    std::string name;
    int count = 1;
    int power;
    int mpoid;
    std::string poName;
    std::string flows = "科长_处长_调度员";
    int gpsid = 12;
    // The actions the server says it offers; none, as an older server says.
    std::vector<std::string> actions;
};

// The user the login reply makes, signed in to the fake server.
CurrentUser MakeUser(const FakeServer &server, const LoginReply &login = {});

// 管理员, the system administrator (power -1, mpoid 1), on the fake server,
// which offers the actions named.
CurrentUser MakeAdmin(const FakeServer &server, int power = -1, const std::string &flows = "科长_处长_调度员",
    const std::vector<std::string> &actions = {});

// Application 41 of 王五, waiting for its first approval, as the list page
// hands it to a form.
ApplicationRecord MakeRecord();
// The same once 京B00001 took it (陈师傅, 2015-01-01 09:00 in UTC+8), with
// the decisions of 科长 李四 and 处长 赵六.
ApplicationRecord MakeDispatchedRecord();
