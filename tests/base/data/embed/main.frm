A form source.
