#pragma once
// A keyed collection that owns its items: items are found by name and visited in the order
// they were added. Destroying the collection deletes every item it holds.

#include "scope/app/model/zarn_exception.h"

#include <cstdint>
#include <string>
#include <unordered_map>

template <typename Item> class CZarnCollection {
public:
    CZarnCollection() {
        items_.reserve(17);
        names_.reserve(17);
    }
    CZarnCollection(const CZarnCollection&) = delete;
    CZarnCollection& operator=(const CZarnCollection&) = delete;
    virtual ~CZarnCollection() {
        for (auto& [name, item] : items_)
            delete item;
    }

    // Takes ownership of `item` only when it is added: a name already present raises code 12
    // and leaves the item to the caller.
    void Add(const std::string& name, Item* item) {
        if (items_.contains(name))
            throw CZarnCollectionException(12, {name});
        items_.emplace(name, item);
        names_.emplace(count_, name);
        ++count_;
    }

    Item* GetItem(const std::string& name) const {
        const auto found = items_.find(name);
        if (found == items_.end())
            throw CZarnCollectionException(10, {name});
        return found->second;
    }

    // The item added `index`-th, counting from 0.
    Item* GetAt(uint32_t index) const {
        if (index >= count_)
            throw CZarnCollectionException(11, {std::to_string(index)});
        const auto name = names_.find(index);
        if (name == names_.end())
            throw CZarnCollectionException(13, {"Cannot find item in collection"});
        return GetItem(name->second);
    }

    uint32_t GetCount() const { return count_; }

private:
    std::unordered_map<std::string, Item*> items_;
    std::unordered_map<uint32_t, std::string> names_;
    uint32_t count_ = 0;
};
