class ShardError(Exception):
    """A refusal: its text is the whole message, said as "shard: <text>"."""
