"""The names a sharded run gives its files and directories."""


def plain_path(path):
    """A path as the commands it is handed to read it: one that starts with
    '-' would be taken for their options, so it is given a leading "./"."""
    return "./" + path if path.startswith("-") else path


def tool_file_name(dataset_name):
    """The name under which a shard's graphs are handed to the tool: the
    tool takes every argument with a '-' for a switch, so the dataset's name
    loses its dashes."""
    return dataset_name.replace("-", "_")


def shard_dir_name(shard):
    return "shard_%03d" % shard
