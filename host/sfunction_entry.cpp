// replaced by the entry adapter
