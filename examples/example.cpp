// A team roster through the C++ layer: a team record with its name and its
// own member list, built in place with emplace_list, a deep copy sorted by
// age, an edit to the original that leaves the copy alone, optional keys, a
// refused read, and the copy printed as a tree. Every object is released by
// its handle's destructor.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "proptree.hpp"

namespace pt = proptree;

namespace {

// Keys of the team record and of each member record.
enum : std::uint64_t { kTeamName = 1, kTeamMembers = 2, kTeamMotto = 3 };
enum : std::uint64_t { kMemberName = 0, kMemberAge = 1 };

pt::Record Member(std::string_view name, std::int32_t age)
{
    pt::Record m = pt::Record::fixed(); // keys 0 and 1 are dense
    m.set(kMemberName, name);
    m.set(kMemberAge, age);
    return m;
}

void PrintMembers(const char* title, const pt::List& members)
{
    std::printf("%s:", title);
    for (const pt::Record& m : members) {
        const std::string_view name = m.get<std::string_view>(kMemberName);
        std::printf(" %.*s (%d)", static_cast<int>(name.size()), name.data(), m.get<std::int32_t>(kMemberAge));
    }
    std::printf("\n");
}

int Run(bool by_name)
{
    // Nested data is built top-down: emplace_list stores a new, empty list
    // under the key (a private copy, id 11) and answers the list now held
    // there, so filling it fills the team's own list, with nothing copied.
    pt::Record team;
    team.set(kTeamName, "Analytical Engines");
    pt::List members = team.emplace_list(kTeamMembers);
    members.push_back(Member("Grace", 29));
    members.push_back(Member("Ada", 36));
    members.push_back(Member("Alan", 41));

    // A deep copy, whose member list is sorted by the order asked for.
    pt::Record roster = team.clone();
    pt::List sorted = roster.get<pt::List>(kTeamMembers); // shares the copy's list
    sorted.sort([by_name](const pt::Record& a, const pt::Record& b) {
        if (by_name)
            return a.get<std::string_view>(kMemberName) < b.get<std::string_view>(kMemberName);
        return a.get<std::int32_t>(kMemberAge) < b.get<std::int32_t>(kMemberAge);
    });

    // Edit the original: the copy keeps its own list.
    team.get<pt::List>(kTeamMembers)[0].set(kMemberAge, std::int32_t{46});
    PrintMembers("team", team.get<pt::List>(kTeamMembers));
    PrintMembers(by_name ? "roster by name" : "roster by age", roster.get<pt::List>(kTeamMembers));

    // Optional keys: find and contains never insert.
    if (const auto motto = roster.find<std::string>(kTeamMotto))
        std::printf("motto: %s\n", motto->c_str());
    else
        std::printf("no motto\n");
    std::printf("keys:");
    for (std::uint64_t key : roster.keys())
        std::printf(" %llu", static_cast<unsigned long long>(key));
    std::printf("\n");

    // Reading with the wrong type is refused with the C result code.
    try {
        roster.get<std::int32_t>(kTeamName);
    } catch (const pt::error& e) {
        std::printf("refused: %s\n", e.code() == PROP_E_INVALIDARG ? "PROP_E_INVALIDARG" : e.what());
    }

    std::printf("%s", pt::dump(roster).c_str());
    return roster.size() == 2 && !roster.contains(kTeamMotto) ? 0 : 1;
}

} // namespace

// With --by-name the roster is sorted by name, otherwise by age.
int main(int argc, char** argv)
{
    try {
        return Run(argc > 1 && std::string_view(argv[1]) == "--by-name");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "example: %s\n", e.what());
        return 1;
    }
}
