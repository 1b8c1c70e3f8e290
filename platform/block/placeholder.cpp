// replaced by the hosted block
