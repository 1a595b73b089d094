"""scripts/shard.sh's logic: the split of a dataset into shards, the checks
of a manifest against its shards, the run's list of queries and the merge of
the shards' reports into the reports of one run over the whole dataset."""
